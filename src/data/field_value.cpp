#include "data/field_value.h"

#include <cstdio>

#include "util/numbers.h"

namespace vorlund {

namespace {

// "%0*d": dates and times are formatted once per field of every row of an export, where
// printf's cost shows, so the usual in-range values are written digit by digit.
void AppendZeroPadded(std::string& out, int v, int width) {
    if (v >= 0 && v < (width == 2 ? 100 : 10000)) {
        char buf[4];
        for (int k = width - 1; k >= 0; --k, v /= 10) buf[k] = static_cast<char>('0' + v % 10);
        out.append(buf, static_cast<size_t>(width));
        return;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, v);
    out += buf;
}

}  // namespace

void AppendDbDate(std::string& out, const DbDateTime& d) {
    AppendZeroPadded(out, d.year, 4);
    out += '/';
    AppendZeroPadded(out, d.month, 2);
    out += '/';
    AppendZeroPadded(out, d.day, 2);
}

void AppendDbTime(std::string& out, const DbDateTime& d) {
    AppendZeroPadded(out, d.hour, 2);
    out += ':';
    AppendZeroPadded(out, d.minute, 2);
    out += ':';
    AppendZeroPadded(out, d.second, 2);
}

std::string FormatDbDateTime(const DbDateTime& value) {
    std::string out;
    out.reserve(19);
    AppendDbDate(out, value);
    out += ' ';
    AppendDbTime(out, value);
    return out;
}

const std::string& ValueText(const FieldValue& value, ValueKind kind, int adoType) {
    // A reference to it may outlive any caller's frame; never destroyed.
    static const std::string* const empty = new std::string;
    if (value.null) return *empty;
    if (!value.textReady) {
        value.text.clear();
        switch (kind) {
            case ValueKind::Integer:
                AppendInteger(value.text, value.integer);
                break;
            case ValueKind::Unsigned:
                AppendInteger(value.text, value.unsignedInteger);
                break;
            case ValueKind::Double:
                AppendGeneral15(value.text, value.real);
                break;
            default:  // dates; every other kind arrives as its text
                if (adoType == adotype::kDBTime) {
                    AppendDbTime(value.text, value.date);
                } else if (adoType == adotype::kDBDate) {
                    AppendDbDate(value.text, value.date);
                } else {
                    value.text = FormatDbDateTime(value.date);
                }
                break;
        }
        value.textReady = true;
    }
    return value.text;
}

std::optional<DbDateTime> ValueDate(const FieldValue& value, ValueKind kind) {
    if (value.null || kind != ValueKind::Date) return std::nullopt;
    return value.date;
}

long long ValueInteger(const FieldValue& value, ValueKind kind) {
    if (value.null) return 0;
    switch (kind) {
        case ValueKind::Integer:
            return value.integer;
        case ValueKind::Unsigned:
            return static_cast<long long>(value.unsignedInteger);
        case ValueKind::Double:
            return static_cast<long long>(value.real);
        default:
            return static_cast<long long>(LeadingNumber(value.text));
    }
}

unsigned long long ValueUnsigned(const FieldValue& value, ValueKind kind) {
    if (value.null) return 0;
    return kind == ValueKind::Unsigned ? value.unsignedInteger
                                       : static_cast<unsigned long long>(ValueInteger(value, kind));
}

double ValueDouble(const FieldValue& value, ValueKind kind, int adoType) {
    if (value.null) return 0;
    switch (kind) {
        case ValueKind::Integer:
            return static_cast<double>(value.integer);
        case ValueKind::Unsigned:
            return static_cast<double>(value.unsignedInteger);
        case ValueKind::Double:
            return value.real;
        default:
            return LeadingNumber(ValueText(value, kind, adoType));
    }
}

}  // namespace vorlund
