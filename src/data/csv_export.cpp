#include "data/csv_export.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>

#include "data/pg_copy_rows.h"
#include "platform/path_text.h"
#include "platform/platform.h"
#include "shell_base/error_log.h"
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
// Types whose values are exact: integers and decimals.
bool IsExactNumberType(int t) { return IsNumberType(t) && t != 4 && t != 5; }

// The writers below serve both kinds of rows: a Recordset of any connection and the COPY rows
// of a PostgreSQL one, so both write the same bytes for the same values.
template <class Rows>
int FirstWrittenField(const Rows& rs) {
    return (rs.FieldCount() > 0 && UpperText(rs.FieldName(0)) == "RNO") ? 1 : 0;
}

// Lines go out in pieces of a few hundred kilobytes, converted to the ANSI code page a piece
// at a time (a line break is always a character boundary, so cutting at lines is safe). What
// is held is written out by Flush, also when a later row fails, so that the lines before a
// failure stay in the file.
class LineWriter {
  public:
    explicit LineWriter(std::ostream& out)
        : out_(out), utf8_(platform::ToAnsi("\xE5\x82\x99") == "\xE5\x82\x99") {
        buffer_.reserve(kPiece + 4096);
    }
    ~LineWriter() {
        try {
            Flush();
        } catch (...) {
            // A failure that is being reported already; the flush of its lines is best effort.
        }
    }
    std::string& Buffer() { return buffer_; }
    // Ends the line in the buffer.
    void EndLine() {
        buffer_ += kCrLf;
        if (buffer_.size() >= kPiece) Flush();
    }
    void Flush() {
        if (buffer_.empty()) return;
        if (utf8_) {
            out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        } else {
            const std::string ansi = platform::ToAnsi(buffer_);
            out_.write(ansi.data(), static_cast<std::streamsize>(ansi.size()));
        }
        buffer_.clear();
        if (!out_) throw RunError(kErrPathFileAccess, "write failed");
    }

  private:
    static constexpr size_t kPiece = 256 * 1024;
    std::ostream& out_;
    const bool utf8_;
    std::string buffer_;
};

void WriteLine(std::ostream& out, const std::string& utf8Line) {
    out << platform::ToAnsi(utf8Line) << kCrLf;
    if (!out) throw RunError(kErrPathFileAccess, "write failed");
}

std::ofstream OpenOut(const std::string& path, bool append) {
    std::ofstream out(platform::FsPath(path),
                      std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    if (!out) throw RunErrorFromErrno(errno ? errno : EACCES, "open " + path);
    return out;
}

void AppendDateTime(std::string& out, const DbDateTime& d) {
    out += '\'';
    out += FormatDbDateTime(d);
    out += '\'';
}

template <class Rows>
void AppendCsvValue(std::string& out, const Rows& rs, int field) {
    const int type = rs.FieldType(field);
    if (IsTextType(type)) {
        if (rs.IsNull(field)) {
            out += "''";
        } else {
            AppendSQLQuote(out, rs.Text(field));
        }
        return;
    }
    if (IsDateType(type)) {
        if (rs.IsNull(field)) {
            out += "NULL";
        } else if (auto d = rs.DateValue(field)) {
            AppendDateTime(out, *d);
        } else if (rs.Text(field).empty()) {
            out += "NULL";
        } else {
            AppendSQLQuote(out, rs.Text(field));
        }
        return;
    }
    if (IsNumberType(type)) {
        if (rs.IsNull(field)) {
            out += '0';
            return;
        }
        switch (rs.Kind(field)) {
            case ValueKind::Integer:
                AppendInteger(out, rs.IntegerValue(field));
                return;
            case ValueKind::Unsigned:
                AppendInteger(out, rs.UnsignedValue(field));
                return;
            case ValueKind::Double:
                AppendGeneral15(out, rs.DoubleValue(field));
                return;
            default:
                out += IsExactNumberType(type) ? FormatExactNumber(rs.Text(field))
                                               : FormatNumber15(rs.Text(field));
                return;
        }
    }
    out += rs.Text(field);
}

template <class Rows>
void AppendHeaderLine(std::string& out, const Rows& rs) {
    const int first = FirstWrittenField(rs);
    for (int i = first; i < rs.FieldCount(); ++i) {
        if (i > first) out += ',';
        out += rs.FieldName(i);
    }
}

template <class Rows>
void AppendValueLine(std::string& out, const Rows& rs) {
    const int first = FirstWrittenField(rs);
    for (int i = first; i < rs.FieldCount(); ++i) {
        if (i > first) out += ',';
        AppendCsvValue(out, rs, i);
    }
}

template <class Rows>
void WriteRows(Rows& rs, std::ostream& out) {
    LineWriter lines(out);
    AppendHeaderLine(lines.Buffer(), rs);
    lines.EndLine();
    while (!rs.Eof()) {
        AppendValueLine(lines.Buffer(), rs);
        lines.EndLine();
        rs.MoveNext();
    }
    lines.Flush();
    out.flush();
    if (!out) throw RunError(kErrPathFileAccess, "write failed");
}

}  // namespace

namespace {

// A plain decimal: an optional sign, digits, an optional "." and digits, nothing else.
struct PlainDecimal {
    bool negative = false;
    std::string_view intDigits;   // without leading zeros
    std::string_view fracDigits;  // without trailing zeros
};

std::optional<PlainDecimal> ScanPlainDecimal(std::string_view text, bool allowPlus) {
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    PlainDecimal d;
    size_t i = 0;
    if (i < text.size() && text[i] == '-') {
        d.negative = true;
        ++i;
    } else if (allowPlus && i < text.size() && text[i] == '+') {
        ++i;
    }
    const size_t intStart = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    const size_t intEnd = i;
    size_t fracStart = i, fracEnd = i;
    if (i < text.size() && text[i] == '.') {
        fracStart = ++i;
        while (i < text.size() && isDigit(text[i])) ++i;
        fracEnd = i;
    }
    if (i != text.size() || (intEnd == intStart && fracEnd == fracStart)) return std::nullopt;
    size_t intFirst = intStart;
    while (intFirst < intEnd && text[intFirst] == '0') ++intFirst;
    while (fracEnd > fracStart && text[fracEnd - 1] == '0') --fracEnd;
    d.intDigits = text.substr(intFirst, intEnd - intFirst);
    d.fracDigits = text.substr(fracStart, fracEnd - fracStart);
    return d;
}

// From the first non-zero digit to the last non-zero one; 0 for a zero.
size_t SignificantDigits(const PlainDecimal& d) {
    if (!d.intDigits.empty()) {
        return d.fracDigits.empty() ? d.intDigits.find_last_not_of('0') + 1
                                    : d.intDigits.size() + d.fracDigits.size();
    }
    const size_t first = d.fracDigits.find_first_not_of('0');
    return first == std::string_view::npos ? 0 : d.fracDigits.size() - first;
}

// The digits as they stand: sign, integer part ("0" when none), and the fraction if any.
std::string PlainText(const PlainDecimal& d) {
    std::string out;
    out.reserve(d.intDigits.size() + d.fracDigits.size() + 3);
    if (d.negative) out += '-';
    if (d.intDigits.empty()) {
        out += '0';
    } else {
        out += d.intDigits;
    }
    if (!d.fracDigits.empty()) {
        out += '.';
        out += d.fracDigits;
    }
    return out;
}

// FormatNumber15 of a plain decimal ("-12.50", "007", ".5"; nothing else in the text) with at
// most 15 significant digits and no exponent in its general form: those digits as they stand,
// without leading or trailing zeros. A double keeps 15 decimal digits exactly, so "%.15G" of
// such a number prints the same; this spares the export a strtod and a printf per number.
// nullopt for anything else.
std::optional<std::string> PlainNumber15(const std::string& text) {
    const auto d = ScanPlainDecimal(text, false);
    if (!d) return std::nullopt;
    const size_t significant = SignificantDigits(*d);
    if (significant == 0) return std::string("0");
    // Below 1E-4 the general form has an exponent.
    if (d->intDigits.empty() && d->fracDigits.find_first_not_of('0') > 3) return std::nullopt;
    if (d->intDigits.size() > 15 || significant > 15) return std::nullopt;
    return PlainText(*d);
}

}  // namespace

std::string FormatNumber15(const std::string& text) {
    if (auto plain = PlainNumber15(text)) return *plain;
    return FormatGeneral15(LeadingNumber(text));
}

std::string FormatExactNumber(const std::string& text) {
    // A plain decimal with more than 15 significant digits is written as it is, without
    // leading zeros before the point and trailing zeros after it; everything else in the
    // 15-digit form (the same digits, for 15 or fewer).
    const auto d = ScanPlainDecimal(text, true);
    if (!d) return FormatNumber15(text);
    const size_t significant = SignificantDigits(*d);
    if (significant == 0) return "0";
    if (significant <= 15) return FormatNumber15(text);
    return PlainText(*d);
}

std::string CsvValue(const Recordset& rs, int field) {
    std::string out;
    AppendCsvValue(out, rs, field);
    return out;
}

std::string CsvHeaderLine(const Recordset& rs) {
    std::string line;
    AppendHeaderLine(line, rs);
    return line;
}

std::string CsvValueLine(const Recordset& rs) {
    std::string line;
    AppendValueLine(line, rs);
    return line;
}

namespace {

template <class Rows>
bool SaveRowsToCsv(Rows& rs, const std::string& path, std::optional<bool> append) {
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

template <class Rows>
bool SaveRowsSection(const std::string& tableName, Rows& rs, std::ostream& out) {
    bool result = false;
    TrapErrors("SaveDDTable", ErrorReport::Box, [&] {
        WriteLine(out, tableName);
        if (rs.Eof()) return;
        WriteRows(rs, out);
        result = true;
    });
    return result;
}

}  // namespace

bool SaveRST2CSV(Recordset& rs, const std::string& path, std::optional<bool> append) {
    return SaveRowsToCsv(rs, path, append);
}

bool SaveRST2CSV(PgCopyRows& rows, const std::string& path, std::optional<bool> append) {
    return SaveRowsToCsv(rows, path, append);
}

bool SaveDDTable(const std::string& tableName, Recordset& rs, std::ostream& out) {
    return SaveRowsSection(tableName, rs, out);
}

bool SaveDDTable(const std::string& tableName, PgCopyRows& rows, std::ostream& out) {
    return SaveRowsSection(tableName, rows, out);
}

bool SaveQuery2CSV(Connection& cn, const std::string& sql, const std::string& path,
                   std::optional<bool> append) {
    if (auto rows = OpenCopyRowsLike(cn, sql)) return SaveRST2CSV(*rows, path, append);
    auto rs = cn.Execute(sql);
    return SaveRST2CSV(*rs, path, append);
}

bool SaveDDQuery(const std::string& tableName, Connection& cn, const std::string& sql,
                 std::ostream& out) {
    if (auto rows = OpenCopyRowsLike(cn, sql)) {
        return !rows->Eof() && SaveDDTable(tableName, *rows, out);
    }
    auto rs = cn.Execute(sql);
    return !rs->Eof() && SaveDDTable(tableName, *rs, out);
}

bool DumpTable(Connection& cn, const std::string& tableName, const std::string& path,
               double* elapsedDays) {
    bool result = false;
    std::ofstream out;
    TrapErrors("DumpTable", ErrorReport::Box, [&] {
        const auto start = std::chrono::steady_clock::now();
        out = OpenOut(path, false);
        auto rs = cn.Execute("SELECT * FROM " + tableName);
        LineWriter lines(out);
        while (!rs->Eof()) {
            // A NULL first field is an empty field like any other (the classic dump stopped
            // there with "Invalid use of Null").
            std::string& line = lines.Buffer();
            for (int i = 0; i < rs->FieldCount(); ++i) {
                if (i > 0) line += '\t';
                if (rs->FieldType(i) == adotype::kDBTimeStamp && !rs->IsNull(i)) {
                    line += FormatDbDateTime(*rs->DateValue(i));
                } else {
                    line += rs->Text(i);
                }
            }
            lines.EndLine();
            rs->MoveNext();
        }
        lines.Flush();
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
