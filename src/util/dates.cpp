#include "util/dates.h"

#include <cctype>

#include "util/clock.h"

namespace vorlund {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

namespace {
std::string Pad(int v, int width) {
    bool negative = v < 0;
    std::string s = std::to_string(negative ? -v : v);
    while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
    return negative ? "-" + s : s;
}

std::string RocYear(const Date& d) { return Pad(d.year - 1911, 2); }

// A date pattern in the manner of the classic Format function: yyyy, yy, mm/m, dd/d in either
// case; "/" is the date separator; every other character is copied.
std::string FormatPattern(const Date& d, const std::string& pattern) {
    std::string out;
    size_t i = 0;
    auto run = [&](char c) {
        size_t n = 0;
        while (i + n < pattern.size() && std::tolower(pattern[i + n]) == c) ++n;
        return n;
    };
    while (i < pattern.size()) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(pattern[i])));
        if (c == 'y') {
            size_t n = run('y');
            out += n >= 4 ? Pad(d.year, 4) : Pad(d.year % 100, 2);
            i += n;
        } else if (c == 'm') {
            size_t n = run('m');
            out += n >= 2 ? Pad(d.month, 2) : std::to_string(d.month);
            i += n;
        } else if (c == 'd') {
            size_t n = run('d');
            out += n >= 2 ? Pad(d.day, 2) : std::to_string(d.day);
            i += n;
        } else {
            out += pattern[i];
            ++i;
        }
    }
    return out;
}
}  // namespace

std::optional<Date> ParseDate(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    auto digits = [&](size_t count, int& value) {
        if (i + count > text.size()) return false;
        value = 0;
        for (size_t k = 0; k < count; ++k) {
            char c = text[i + k];
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        i += count;
        return true;
    };
    auto number = [&](int& value) {  // one or two digits
        size_t start = i;
        value = 0;
        while (i < text.size() && i - start < 2 && text[i] >= '0' && text[i] <= '9')
            value = value * 10 + (text[i++] - '0');
        return i > start;
    };
    Date d;
    if (!digits(4, d.year)) return std::nullopt;
    if (i < text.size() && (text[i] == '/' || text[i] == '-')) {
        char sep = text[i++];
        if (!number(d.month) || i >= text.size() || text[i] != sep) return std::nullopt;
        ++i;
        if (!number(d.day)) return std::nullopt;
    } else {
        if (!digits(2, d.month) || !digits(2, d.day)) return std::nullopt;
    }
    // Whatever follows must be a time of day separated by a blank or a 'T'.
    if (i < text.size() && text[i] != ' ' && text[i] != 'T') return std::nullopt;
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > DaysInMonth(d.year, d.month))
        return std::nullopt;
    return d;
}

Date Today() {
    LocalTime now = GetClock().Now();
    return Date{now.year, now.month, now.day};
}

std::string DBDateDisp(const std::optional<Date>& value, const std::optional<std::string>& format) {
    if (!value) return {};
    const Date& d = *value;
    const std::string fmt = format ? *format : gCalendar;
    const std::string& sep = gDateSep;
    if (fmt == "CCMMDD") return RocYear(d) + Pad(d.month, 2) + Pad(d.day, 2);
    if (fmt == "CC/MM/DD") return RocYear(d) + sep + Pad(d.month, 2) + sep + Pad(d.day, 2);
    if (fmt == "YYYY/MM/DD") return Pad(d.year, 4) + sep + Pad(d.month, 2) + sep + Pad(d.day, 2);
    if (fmt == "YY/MM/DD")
        return Pad(d.year % 100, 2) + sep + Pad(d.month, 2) + sep + Pad(d.day, 2);
    return FormatPattern(d, fmt);
}

std::string DBDateDisp(const std::string& value, const std::optional<std::string>& format) {
    return DBDateDisp(ParseDate(value), format);
}

std::string ROCDate6(const std::optional<Date>& date) {
    Date d = date ? *date : Today();
    return RocYear(d) + Pad(d.month, 2) + Pad(d.day, 2);
}

std::string ROCSDate(const std::optional<Date>& date) { return ROCDate6(date); }

std::string ROCDate8(const std::optional<Date>& date) {
    Date d = date ? *date : Today();
    return RocYear(d) + "/" + Pad(d.month, 2) + "/" + Pad(d.day, 2);
}

}  // namespace vorlund
