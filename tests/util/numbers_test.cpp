// Numbers read from text and written back without the process locale.
#include "util/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

namespace vorlund {
namespace {

// The 15-digit form must be what "%.15G" writes in the C locale (the test runs in it), for
// ordinary values and at the edges where the form switches to an exponent.
TEST(NumbersTest, General15IsPrintfsFormInTheCLocale) {
    const double values[] = {0,
                             12.5,
                             -12.5,
                             1e-5,
                             1.2345e-5,
                             0.0001,
                             1e15,
                             1e14,
                             123456789012345.0,
                             1234567890123456.0,
                             1.0 / 3,
                             2.0 / 3,
                             1e300,
                             -1e-300,
                             5e-324,
                             1.7976931348623157e308,
                             0.1f,
                             100,
                             1e16,
                             99999999999999.99};
    for (double v : values) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.15G", v);
        EXPECT_EQ(FormatGeneral15(v), expected) << v;
    }
    EXPECT_EQ(FormatGeneral15(-0.0), "0");
    EXPECT_EQ(FormatGeneral15(std::numeric_limits<double>::infinity()), "INF");
}

TEST(NumbersTest, LeadingNumberReadsTheClassicWay) {
    const std::pair<const char*, double> cases[] = {{"12.5", 12.5},
                                                    {"  -3.25abc", -3.25},
                                                    {"+7", 7},
                                                    {".5", 0.5},
                                                    {"1.2.3", 1.2},
                                                    {"2.5e3", 2500},
                                                    {"2.5e", 2.5},
                                                    {"", 0},
                                                    {"abc", 0},
                                                    {"-", 0},
                                                    {".", 0},
                                                    {"1e-400", 0},
                                                    {"0.000001e-400", 0}};
    for (const auto& [text, value] : cases) EXPECT_EQ(LeadingNumber(text), value) << text;
    EXPECT_TRUE(std::isinf(LeadingNumber("1e400")));
    EXPECT_TRUE(std::isinf(LeadingNumber("-123.4e999")));
    EXPECT_LT(LeadingNumber("-123.4e999"), 0);
}

TEST(NumbersTest, IntegersInFull) {
    std::string out;
    AppendInteger(out, -9223372036854775807LL - 1);
    out += ',';
    AppendInteger(out, 18446744073709551615ULL);
    EXPECT_EQ(out, "-9223372036854775808,18446744073709551615");
}

}  // namespace
}  // namespace vorlund
