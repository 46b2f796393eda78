#include "data/recordset_export.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/platform.h"
#include "shell/error_log.h"
#include "util/numbers.h"
#include "util/path_helpers.h"
#include "util/run_error.h"
#include "util/text_file.h"

namespace vorlund {
namespace {

bool IsTextType(int t) {
    return t == 8 || t == 129 || t == 130 || t == 200 || t == 201 || t == 202 || t == 203;
}
bool IsDateType(int t) { return t == 7 || t == 133 || t == 134 || t == 135; }
bool IsNumberType(int t) {
    switch (t) {
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 14:
        case 16:
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
        case 131:
            return true;
        default:
            return false;
    }
}

int FirstWrittenField(const Recordset& rs) {
    return (rs.FieldCount() > 0 && UpperText(rs.FieldName(0)) == "RNO") ? 1 : 0;
}

void WriteLine(std::ostream& out, const std::string& utf8Line) {
    out << platform::ToAnsi(utf8Line) << kCrLf;
    if (!out) throw RunError(kErrPathFileAccess, "write failed");
}

std::ofstream OpenOut(const std::string& path, bool append) {
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    if (!out) throw RunErrorFromErrno(errno ? errno : EACCES, "open " + path);
    return out;
}

void WriteRows(Recordset& rs, std::ostream& out) {
    WriteLine(out, CsvHeaderLine(rs));
    while (!rs.Eof()) {
        WriteLine(out, CsvValueLine(rs));
        rs.MoveNext();
    }
    out.flush();
    if (!out) throw RunError(kErrPathFileAccess, "write failed");
}

}  // namespace

namespace {

// FormatNumber15 of a plain decimal ("-12.50", "007", ".5"; nothing else in the text) with at
// most 15 significant digits and no exponent in its general form: those digits as they stand,
// without leading or trailing zeros. A double keeps 15 decimal digits exactly, so "%.15G" of
// such a number prints the same; this spares the export a strtod and a printf per number.
// nullopt for anything else.
std::optional<std::string> PlainNumber15(const std::string& text) {
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative) ++i;
    const size_t intStart = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    size_t intEnd = i, fracStart = i, fracEnd = i;
    if (i < text.size() && text[i] == '.') {
        fracStart = ++i;
        while (i < text.size() && isDigit(text[i])) ++i;
        fracEnd = i;
    }
    if (i != text.size() || (intEnd == intStart && fracEnd == fracStart)) return std::nullopt;
    size_t intFirst = intStart;
    while (intFirst < intEnd && text[intFirst] == '0') ++intFirst;
    while (fracEnd > fracStart && text[fracEnd - 1] == '0') --fracEnd;
    const size_t intDigits = intEnd - intFirst, fracDigits = fracEnd - fracStart;
    if (intDigits == 0 && fracDigits == 0) return std::string("0");
    size_t significant = intDigits + fracDigits;
    if (intDigits == 0) {
        size_t zeros = 0;
        while (text[fracStart + zeros] == '0') ++zeros;
        if (zeros > 3) return std::nullopt;  // below 1E-4 the general form has an exponent
        significant = fracDigits - zeros;
    }
    if (intDigits > 15 || significant > 15) return std::nullopt;
    std::string out;
    out.reserve(significant + 3);
    if (negative) out += '-';
    if (intDigits == 0) {
        out += '0';
    } else {
        out.append(text, intFirst, intDigits);
    }
    if (fracDigits > 0) {
        out += '.';
        out.append(text, fracStart, fracDigits);
    }
    return out;
}

}  // namespace

std::string FormatNumber15(const std::string& text) {
    if (auto plain = PlainNumber15(text)) return *plain;
    double v = LeadingNumber(text);
    if (v == 0) v = 0;  // no "-0"
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15G", v);
    return buf;
}

std::string CsvValue(const Recordset& rs, int field) {
    const int type = rs.FieldType(field);
    const auto value = rs.Value(field);
    if (IsTextType(type)) return SQLQuote(value);
    if (IsDateType(type)) {
        if (!value || value->empty()) return "NULL";
        auto d = rs.DateValue(field);
        return SQLQuoteStr(d ? FormatDbDateTime(*d) : *value);
    }
    if (IsNumberType(type)) return FormatNumber15(value.value_or(""));
    return value.value_or("");
}

std::string CsvHeaderLine(const Recordset& rs) {
    std::string line;
    for (int i = FirstWrittenField(rs); i < rs.FieldCount(); ++i) {
        if (i > FirstWrittenField(rs)) line += ",";
        line += rs.FieldName(i);
    }
    return line;
}

std::string CsvValueLine(const Recordset& rs) {
    std::string line;
    for (int i = FirstWrittenField(rs); i < rs.FieldCount(); ++i) {
        if (i > FirstWrittenField(rs)) line += ",";
        line += CsvValue(rs, i);
    }
    return line;
}

bool SaveRST2CSV(Recordset& rs, const std::string& path, std::optional<bool> append) {
    bool result = false;
    std::ofstream out;
    TrapErrors("SaveRST2CSV", ErrorReport::Box, [&] {
        if (rs.Eof()) return;
        out = OpenOut(path, append.value_or(false));
        WriteRows(rs, out);
        out.close();
        result = true;
    });
    if (out.is_open()) out.close();
    return result;
}

bool SaveDDTable(const std::string& tableName, Recordset& rs, std::ostream& out) {
    bool result = false;
    TrapErrors("SaveDDTable", ErrorReport::Box, [&] {
        WriteLine(out, tableName);
        if (rs.Eof()) return;
        WriteRows(rs, out);
        result = true;
    });
    return result;
}

bool DumpTable(Connection& cn, const std::string& tableName, const std::string& path,
               double* elapsedDays) {
    bool result = false;
    std::ofstream out;
    TrapErrors("DumpTable", ErrorReport::Box, [&] {
        const auto start = std::chrono::steady_clock::now();
        out = OpenOut(path, false);
        auto rs = cn.Execute("SELECT * FROM " + tableName);
        while (!rs->Eof()) {
            if (rs->FieldCount() > 0 && rs->IsNull(0)) {
                throw RunError(94, "Invalid use of Null");
            }
            std::string line;
            for (int i = 0; i < rs->FieldCount(); ++i) {
                if (i > 0) line += "\t";
                if (rs->FieldType(i) == adotype::kDBTimeStamp && !rs->IsNull(i)) {
                    line += FormatDbDateTime(*rs->DateValue(i));
                } else {
                    line += rs->Text(i);
                }
            }
            WriteLine(out, line);
            rs->MoveNext();
        }
        out.close();
        if (elapsedDays) {
            std::chrono::duration<double> secs = std::chrono::steady_clock::now() - start;
            *elapsedDays = secs.count() / 86400.0;
        }
        result = true;
    });
    if (out.is_open()) out.close();
    return result;
}

}  // namespace vorlund
