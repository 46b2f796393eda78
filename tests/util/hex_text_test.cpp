#include "util/hex_text.h"

#include <gtest/gtest.h>

namespace vorlund {
namespace {

TEST(HexTextTest, BytesGoOverAndBack) {
    const std::string bytes(
        "\x00\x7f\x80\xff"
        "A",
        5);
    EXPECT_EQ(ToHex(bytes), "007f80ff41");
    EXPECT_EQ(FromHex("007F80fF41"), bytes);
    EXPECT_EQ(FromHex(""), "");
}

TEST(HexTextTest, MalformedDigitsGiveNothing) {
    for (const char* bad : {"0", "abc", "0g", "g0", " 00", "-1"}) EXPECT_FALSE(FromHex(bad)) << bad;
}

}  // namespace
}  // namespace vorlund
