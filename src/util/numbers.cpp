#include "util/numbers.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace vorlund {

namespace {

// For a number from_chars finds out of range: whether it is too large (strtod's infinity) rather
// than too small (strtod's zero). Its decimal magnitude decides: the position of the first
// significant digit relative to the point, moved by the exponent.
bool TooLargeForADouble(const char* first, const char* last) {
    long long magnitude = 0;  // digits before the point, from the first significant one
    bool seenSignificant = false, afterPoint = false;
    const char* p = first;
    for (; p < last && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            afterPoint = true;
        } else if (*p != '0' || seenSignificant) {
            if (!seenSignificant && afterPoint) break;  // first significant digit after the point
            seenSignificant = true;
            if (!afterPoint) ++magnitude;
        } else if (afterPoint) {
            --magnitude;  // a zero between the point and the first significant digit
        }
    }
    while (p < last && *p != 'e' && *p != 'E') ++p;
    long long exponent = 0;
    if (p < last) {
        ++p;
        bool negative = p < last && *p == '-';
        if (p < last && (*p == '-' || *p == '+')) ++p;
        for (; p < last && exponent < 100000; ++p) exponent = exponent * 10 + (*p - '0');
        if (negative) exponent = -exponent;
    }
    return magnitude + exponent > 0;
}

}  // namespace

double LeadingNumber(const std::string& text) {
    auto digit = [&](size_t k) { return std::isdigit(static_cast<unsigned char>(text[k])) != 0; };
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const size_t start = i;
    bool dot = false;
    while (i < text.size() && (digit(i) || (text[i] == '.' && !dot))) {
        if (text[i] == '.') dot = true;
        ++i;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && digit(j)) {
            i = j;
            while (i < text.size() && digit(i)) ++i;
        }
    }
    // from_chars reads the C locale's form whatever the process locale is (strtod would take
    // "12.5" for 12 under a locale with a decimal comma).
    double value = 0;
    const char* first = text.data() + start;
    const char* last = text.data() + i;
    if (first == last) return 0.0;
    auto [end, ec] = std::from_chars(first, last, value);
    if (ec == std::errc::result_out_of_range) {
        value = TooLargeForADouble(first, last) ? HUGE_VAL : 0.0;
    } else if (ec != std::errc()) {
        value = 0;  // "." alone
    }
    return negative ? -value : value;
}

void AppendGeneral15(std::string& out, double value) {
    if (value == 0) value = 0;  // no "-0"
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    for (char* p = buf; p < end; ++p) {
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    }
    out.append(buf, static_cast<size_t>(end - buf));
}

std::string FormatGeneral15(double value) {
    std::string out;
    AppendGeneral15(out, value);
    return out;
}

void AppendInteger(std::string& out, long long value) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, static_cast<size_t>(end - buf));
}

void AppendInteger(std::string& out, unsigned long long value) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, static_cast<size_t>(end - buf));
}

}  // namespace vorlund
