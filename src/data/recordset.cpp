// The forward-only result set: block fetch of bound column arrays, with a row-by-row path for
// drivers that cannot read inside a block.
#include <cstdio>
#include <cstring>

#include "data/connection.h"
#include "data/odbc_detail.h"
#include "util/path_helpers.h"
#include "util/run_error.h"

namespace vorlund {

using odbc::AdoTypeOf;
using odbc::FromWide;
using odbc::Ok;
using odbc::ReadDiagnostics;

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

void AppendDate(std::string& out, const DbDateTime& d) {
    AppendZeroPadded(out, d.year, 4);
    out += '/';
    AppendZeroPadded(out, d.month, 2);
    out += '/';
    AppendZeroPadded(out, d.day, 2);
}

void AppendTime(std::string& out, const DbDateTime& d) {
    AppendZeroPadded(out, d.hour, 2);
    out += ':';
    AppendZeroPadded(out, d.minute, 2);
    out += ':';
    AppendZeroPadded(out, d.second, 2);
}

std::string DateText(const DbDateTime& d) {
    std::string out;
    AppendDate(out, d);
    return out;
}

std::string TimeText(const DbDateTime& d) {
    std::string out;
    AppendTime(out, d);
    return out;
}

}  // namespace

std::string FormatDbDateTime(const DbDateTime& value) {
    std::string out;
    out.reserve(19);
    AppendDate(out, value);
    out += ' ';
    AppendTime(out, value);
    return out;
}

// ---- Recordset ---------------------------------------------------------------------------

namespace {

static_assert(sizeof(SQLLEN) == sizeof(long) && sizeof(SQLULEN) == sizeof(unsigned long) &&
                  sizeof(SQLUSMALLINT) == sizeof(unsigned short),
              "the block buffers in connection.h are declared with these widths");

// A block takes about this much memory, whatever the row width...
constexpr size_t kBlockBudgetBytes = 1 << 20;
// ...but no more rows than this: beyond a few hundred rows the calls saved no longer show.
constexpr size_t kMaxBlockRows = 500;
// Text wider than this (declared or long) is bound with a guess of kLongGuessChars; a value
// that does not fit is read again whole, so the guess only trades memory for re-reads.
constexpr long kMaxBoundChars = 4000;
constexpr long kLongGuessChars = 256;
constexpr size_t kMaxBoundBytes = 8000;
constexpr size_t kLongGuessBytes = 512;

size_t RoundUp8(size_t n) { return (n + 7) & ~size_t{7}; }

bool IsDateAdo(int t) {
    return t == adotype::kDBDate || t == adotype::kDBTime || t == adotype::kDBTimeStamp;
}
bool IsBinaryAdo(int t) {
    return t == adotype::kBinary || t == adotype::kVarBinary || t == adotype::kLongVarBinary;
}
bool IsLongSqlType(SQLSMALLINT t) {
    return t == SQL_LONGVARCHAR || t == SQL_WLONGVARCHAR || t == SQL_LONGVARBINARY;
}

}  // namespace

Recordset::Recordset(void* stmt, bool blockFetch, bool ownsStatement)
    : stmt_(stmt), ownsStatement_(ownsStatement) {
    SQLSMALLINT cols = 0;
    if (!Ok(SQLNumResultCols(stmt_, &cols))) cols = 0;
    for (SQLSMALLINT c = 1; c <= cols; ++c) {
        SQLWCHAR name[512] = {};
        SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeColW(stmt_, c, name, 511, &nameLen, &type, &size, &digits, &nullable);
        SQLLEN isUnsigned = SQL_FALSE;
        SQLColAttributeW(stmt_, c, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned);
        SQLLEN displaySize = 0;
        SQLColAttributeW(stmt_, c, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &displaySize);
        FieldInfo f;
        f.name = FromWide(name, std::min<size_t>(std::max<SQLSMALLINT>(nameLen, 0), 511));
        f.sqlType = type;
        f.columnSize = size;
        f.displaySize = displaySize;
        bool numeric = type == SQL_SMALLINT || type == SQL_INTEGER || type == SQL_TINYINT ||
                       type == SQL_BIGINT;
        f.adoType = AdoTypeOf(type, numeric && isUnsigned == SQL_TRUE);
        fields_.push_back(f);
    }
    values_.resize(fields_.size());
    dates_.resize(fields_.size());
    if (fields_.empty()) {
        eof_ = true;
    } else {
        if (blockFetch) BindBlock();
        FetchRow();
    }
}

Recordset::~Recordset() {
    if (!stmt_) return;
    if (ownsStatement_) {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    } else {
        SQLFreeStmt(stmt_, SQL_CLOSE);
        SQLFreeStmt(stmt_, SQL_UNBIND);
    }
}

int Recordset::FieldIndex(const std::string& name) const {
    const std::string wanted = UpperText(name);
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (UpperText(fields_[i].name) == wanted) return static_cast<int>(i);
    }
    return -1;
}

// Binds every column in the C type the row path reads it with, so both paths decode the same
// bytes. Returns false (nothing bound) when the driver will not take the block; the set then
// fetches row by row.
bool Recordset::BindBlock() {
    std::vector<BoundColumn> columns(fields_.size());
    size_t rowBytes = 0;
    for (size_t i = 0; i < fields_.size(); ++i) {
        const FieldInfo& f = fields_[i];
        BoundColumn& c = columns[i];
        if (IsDateAdo(f.adoType)) {
            c.cType = f.adoType == adotype::kDBTime ? SQL_C_TYPE_TIME : SQL_C_TYPE_TIMESTAMP;
            // Exactly the struct's size: for fixed-size C types the driver steps through the
            // array by that size and ignores the buffer length.
            c.width = f.adoType == adotype::kDBTime ? sizeof(SQL_TIME_STRUCT)
                                                    : sizeof(SQL_TIMESTAMP_STRUCT);
        } else if (IsBinaryAdo(f.adoType)) {
            c.cType = SQL_C_BINARY;
            const bool known =
                !IsLongSqlType(f.sqlType) && f.columnSize > 0 && f.columnSize <= kMaxBoundBytes;
            c.width = RoundUp8(known ? f.columnSize : kLongGuessBytes);
        } else {
            c.cType = SQL_C_WCHAR;
            const bool known =
                !IsLongSqlType(f.sqlType) && f.displaySize > 0 && f.displaySize <= kMaxBoundChars;
            // One more for the terminator the driver writes.
            c.width = RoundUp8((known ? f.displaySize + 1 : kLongGuessChars) * sizeof(SQLWCHAR));
        }
        rowBytes += c.width + sizeof(SQLLEN);
    }
    rowBytes += sizeof(SQLUSMALLINT);
    const size_t rows = std::min(kMaxBlockRows, kBlockBudgetBytes / rowBytes);
    if (rows < 2) return false;

    auto undo = [&] {
        SQLFreeStmt(stmt_, SQL_UNBIND);
        SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
        SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
        SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
        return false;
    };
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN),
                   0);
    if (!Ok(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE,
                           reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(rows)), 0))) {
        return undo();
    }
    // A driver may settle on another size (01S02); the buffers follow what it will use.
    SQLULEN actual = 0;
    if (!Ok(SQLGetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, &actual, 0, nullptr)) || actual < 2 ||
        actual > rows) {
        return undo();
    }
    rowStatus_.assign(actual, SQL_ROW_NOROW);
    if (!Ok(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &rowsFetched_, 0)) ||
        !Ok(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, rowStatus_.data(), 0))) {
        return undo();
    }
    for (size_t i = 0; i < columns.size(); ++i) {
        BoundColumn& c = columns[i];
        c.data.reset(new unsigned char[c.width * actual]);
        c.indicators.assign(actual, 0);
        if (!Ok(SQLBindCol(stmt_, static_cast<SQLUSMALLINT>(i + 1), c.cType, c.data.get(),
                           static_cast<SQLLEN>(c.width),
                           reinterpret_cast<SQLLEN*>(c.indicators.data())))) {
            return undo();
        }
    }
    columns_ = std::move(columns);
    blockRows_ = actual;
    rowsFetched_ = 0;
    row_ = 0;
    return true;
}

void Recordset::ThrowFetchError(const std::string& what, bool atEnd) {
    if (atEnd) eof_ = true;
    auto errors = ReadDiagnostics(SQL_HANDLE_STMT, stmt_);
    throw RunError(errors.empty() ? kErrProviderFailure : static_cast<int>(errors[0].number),
                   errors.empty() ? what : errors[0].description);
}

void Recordset::FetchRow() {
    if (columns_.empty()) {
        SQLRETURN rc = SQLFetch(stmt_);
        if (rc == SQL_NO_DATA) {
            eof_ = true;
            return;
        }
        if (!Ok(rc)) ThrowFetchError("fetch failed");
        eof_ = false;
        for (int i = 0; i < FieldCount(); ++i) ReadColumn(i);
        return;
    }
    if (row_ + 1 < rowsFetched_) {
        ++row_;
    } else {
        FetchBlock();
        if (eof_) return;
    }
    if (rowStatus_[row_] == SQL_ROW_ERROR) ThrowFetchError("fetch failed");
    eof_ = false;
    for (int i = 0; i < FieldCount(); ++i) ReadBoundColumn(i);
}

void Recordset::FetchBlock() {
    rowsFetched_ = 0;
    row_ = 0;
    SQLRETURN rc = SQLFetch(stmt_);
    if (rc == SQL_NO_DATA) {
        eof_ = true;
        return;
    }
    if (!Ok(rc)) ThrowFetchError("fetch failed");
    eof_ = rowsFetched_ == 0;
}

void Recordset::StoreText(int i, const void* wide, size_t chars) {
    std::string text = FromWide(static_cast<const SQLWCHAR*>(wide), chars);
    if (fields_[i].adoType == adotype::kBoolean) {
        text = (text == "0" || text.empty() || UpperText(text) == "FALSE") ? "False" : "True";
    }
    values_[i] = std::move(text);
}

void Recordset::StoreBinary(int i, const unsigned char* bytes, size_t n) {
    static const char* hex = "0123456789ABCDEF";
    std::string text;
    text.reserve(2 * n);
    for (size_t k = 0; k < n; ++k) text += {hex[bytes[k] >> 4], hex[bytes[k] & 15]};
    values_[i] = std::move(text);
}

void Recordset::StoreTime(int i, const void* timeStruct) {
    SQL_TIME_STRUCT t;
    std::memcpy(&t, timeStruct, sizeof t);
    DbDateTime d;
    d.hour = t.hour, d.minute = t.minute, d.second = t.second;
    values_[i] = TimeText(d);
    dates_[i] = d;
}

void Recordset::StoreTimestamp(int i, const void* timestampStruct) {
    SQL_TIMESTAMP_STRUCT ts;
    std::memcpy(&ts, timestampStruct, sizeof ts);
    DbDateTime d;
    d.year = ts.year, d.month = ts.month, d.day = ts.day;
    d.hour = ts.hour, d.minute = ts.minute, d.second = ts.second;
    values_[i] = fields_[i].adoType == adotype::kDBDate ? DateText(d) : FormatDbDateTime(d);
    dates_[i] = d;
}

// The current row's value of field i from the block. A value that did not fit its buffer is
// never taken cut: the row is made current in the driver and the field read again whole.
void Recordset::ReadBoundColumn(int i) {
    const BoundColumn& c = columns_[i];
    const SQLLEN ind = c.indicators[row_];
    const unsigned char* p = c.data.get() + row_ * c.width;
    values_[i].reset();
    dates_[i].reset();
    if (ind == SQL_NULL_DATA) return;
    const SQLLEN width = static_cast<SQLLEN>(c.width);
    bool cut = ind < 0;  // SQL_NO_TOTAL and anything else unexpected
    if (c.cType == SQL_C_WCHAR) cut = cut || ind > width - static_cast<SQLLEN>(sizeof(SQLWCHAR));
    if (c.cType == SQL_C_BINARY) cut = cut || ind > width;
    if (cut) {
        if (!Ok(SQLSetPos(stmt_, static_cast<SQLSETPOSIROW>(row_ + 1), SQL_POSITION,
                          SQL_LOCK_NO_CHANGE))) {
            ThrowFetchError("reading field " + fields_[i].name + " again failed", false);
        }
        ReadColumn(i);
        return;
    }
    switch (c.cType) {
        case SQL_C_WCHAR:
            StoreText(i, p, static_cast<size_t>(ind) / sizeof(SQLWCHAR));
            break;
        case SQL_C_BINARY:
            StoreBinary(i, p, static_cast<size_t>(ind));
            break;
        case SQL_C_TYPE_TIME:
            StoreTime(i, p);
            break;
        default:
            StoreTimestamp(i, p);
            break;
    }
}

void Recordset::ReadColumn(int i) {
    using namespace adotype;
    const FieldInfo& f = fields_[i];
    const SQLUSMALLINT col = static_cast<SQLUSMALLINT>(i + 1);
    values_[i].reset();
    dates_[i].reset();
    auto fail = [&] { ThrowFetchError("reading field " + f.name + " failed", false); };

    if (IsDateAdo(f.adoType)) {
        SQLLEN ind = 0;
        if (f.adoType == kDBTime) {
            SQL_TIME_STRUCT t{};
            if (!Ok(SQLGetData(stmt_, col, SQL_C_TYPE_TIME, &t, sizeof t, &ind))) fail();
            if (ind == SQL_NULL_DATA) return;
            StoreTime(i, &t);
        } else {
            SQL_TIMESTAMP_STRUCT ts{};
            if (!Ok(SQLGetData(stmt_, col, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &ind))) fail();
            if (ind == SQL_NULL_DATA) return;
            StoreTimestamp(i, &ts);
        }
        return;
    }

    if (IsBinaryAdo(f.adoType)) {
        std::string bytes;
        unsigned char buf[4096];
        for (;;) {
            SQLLEN ind = 0;
            SQLRETURN rc = SQLGetData(stmt_, col, SQL_C_BINARY, buf, sizeof buf, &ind);
            if (rc == SQL_NO_DATA) break;
            if (!Ok(rc)) fail();
            if (ind == SQL_NULL_DATA) return;
            size_t got = (ind == SQL_NO_TOTAL || ind > static_cast<SQLLEN>(sizeof buf))
                             ? sizeof buf
                             : static_cast<size_t>(ind);
            bytes.append(reinterpret_cast<char*>(buf), got);
            if (rc == SQL_SUCCESS) break;
        }
        StoreBinary(i, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        return;
    }

    // Everything else is read as text through the wide interface, in pieces.
    std::basic_string<SQLWCHAR> wide;
    SQLWCHAR buf[2048];
    const size_t cap = sizeof buf / sizeof buf[0] - 1;  // characters besides the terminator
    for (;;) {
        SQLLEN ind = 0;
        SQLRETURN rc = SQLGetData(stmt_, col, SQL_C_WCHAR, buf, sizeof buf, &ind);
        if (rc == SQL_NO_DATA) break;
        if (!Ok(rc)) fail();
        if (ind == SQL_NULL_DATA) return;
        size_t got = (ind == SQL_NO_TOTAL ||
                      ind / static_cast<SQLLEN>(sizeof(SQLWCHAR)) > static_cast<SQLLEN>(cap))
                         ? cap
                         : static_cast<size_t>(ind) / sizeof(SQLWCHAR);
        wide.append(buf, got);
        if (rc == SQL_SUCCESS) break;
    }
    StoreText(i, wide.data(), wide.size());
}

void Recordset::MoveNext() {
    if (eof_)
        throw RunError(3021, "Either BOF or EOF is True, or the current record has been deleted.");
    FetchRow();
}

const std::string& Recordset::Text(int i) const {
    static const std::string empty;
    if (eof_)
        throw RunError(3021, "Either BOF or EOF is True, or the current record has been deleted.");
    const auto& v = values_.at(i);
    return v ? *v : empty;
}

std::optional<std::string> Recordset::Value(int i) const {
    if (eof_)
        throw RunError(3021, "Either BOF or EOF is True, or the current record has been deleted.");
    return values_.at(i);
}

std::optional<DbDateTime> Recordset::DateValue(int i) const {
    if (eof_)
        throw RunError(3021, "Either BOF or EOF is True, or the current record has been deleted.");
    return dates_.at(i);
}

}  // namespace vorlund
