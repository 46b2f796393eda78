// The forward-only result set: block fetch of bound column arrays, with a row-by-row path for
// drivers that cannot read inside a block.
#include <cstring>

#include "data/connection.h"
#include "data/odbc_detail.h"
#include "util/numbers.h"
#include "util/path_helpers.h"
#include "util/run_error.h"

namespace vorlund {

using odbc::AdoTypeOf;
using odbc::AppendFromWide;
using odbc::FromWide;
using odbc::Ok;
using odbc::ReadDiagnostics;

// ---- Recordset ---------------------------------------------------------------------------

namespace {

// A block takes about this much memory, whatever the row width...
constexpr size_t kBlockBudgetBytes = 1 << 20;
// ...but no more rows than this: beyond a few hundred rows the calls saved no longer show.
constexpr size_t kMaxBlockRows = 500;
// Text wider than this (declared or long) is bound with a guess of kLongGuessChars; a value
// that does not fit is read again whole, so the guess only trades memory for re-reads.
constexpr long kMaxBoundChars = 4000;
constexpr long kLongGuessChars = 256;
// The byte limits for binary columns: a binary column declared at up to kMaxBoundBytes is bound at
// its declared size; any other binary column gets kLongGuessBytes, and longer values are read
// again whole by ReadColumn.
constexpr size_t kMaxBoundBytes = 8000;
constexpr size_t kLongGuessBytes = 512;

// Rounds up to a multiple of 8 so that each column's per-row width is one: 13 gives (20 & ~7) =
// 16, and 16 stays 16.
size_t RoundUp8(size_t n) { return (n + 7) & ~size_t{7}; }

// The three ADO codes whose values are read as ODBC date/time structs and whose kind is Date.
bool IsDateAdo(int t) {
    return t == adotype::kDBDate || t == adotype::kDBTime || t == adotype::kDBTimeStamp;
}
bool IsBinaryAdo(int t) {
    return t == adotype::kBinary || t == adotype::kVarBinary || t == adotype::kLongVarBinary;
}
// Long types have no declared size worth trusting, so BindBlock binds them with the guessed width.
bool IsLongSqlType(SQLSMALLINT t) {
    return t == SQL_LONGVARCHAR || t == SQL_WLONGVARCHAR || t == SQL_LONGVARBINARY;
}
// Character types; only these are checked for the driver's text-encoded booleans.
bool IsCharSqlType(SQLSMALLINT t) {
    return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_WCHAR || t == SQL_WVARCHAR;
}

// Integer SQL types become Integer or Unsigned by the flag and floating types become Double; every
// other type is chosen by its ADO code: date/time codes give Date, binary codes give Binary, and
// the rest, booleans included, give Text.
ValueKind KindOf(SQLSMALLINT sqlType, int adoType, bool isUnsigned) {
    switch (sqlType) {
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_TINYINT:
        case SQL_BIGINT:
            return isUnsigned ? ValueKind::Unsigned : ValueKind::Integer;
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return ValueKind::Double;
        default:
            break;
    }
    if (IsDateAdo(adoType)) return ValueKind::Date;
    if (IsBinaryAdo(adoType)) return ValueKind::Binary;
    return ValueKind::Text;
}

// All three C types are 8 bytes wide, matching the 8-byte buffers in BindBlock and
// ReadNumberColumn. Any kind other than Integer or Unsigned gets SQL_C_DOUBLE, so callers pass
// only number kinds.
SQLSMALLINT NumberCType(ValueKind kind) {
    return kind == ValueKind::Integer    ? SQL_C_SBIGINT
           : kind == ValueKind::Unsigned ? SQL_C_UBIGINT
                                         : SQL_C_DOUBLE;
}

bool IsNumberKind(ValueKind kind) {
    return kind == ValueKind::Integer || kind == ValueKind::Unsigned || kind == ValueKind::Double;
}

// Reads the column's description attribute as text (the type name).
std::string ColumnText(SQLHSTMT stmt, SQLUSMALLINT col, SQLUSMALLINT field) {
    // A failed call gives an empty name, so the boolean check in the constructor simply does not
    // match. The returned length counts bytes, not characters, and a negative length counts as
    // zero. The result is cut to the buffer less its terminator: at most 127 characters.
    SQLWCHAR buf[128] = {};
    SQLSMALLINT len = 0;
    if (!Ok(SQLColAttributeW(stmt, col, field, buf, sizeof buf, &len, nullptr))) return {};
    const size_t chars =
        std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(len, 0)) / sizeof(SQLWCHAR),
                         sizeof buf / sizeof buf[0] - 1);
    return FromWide(buf, chars);
}

}  // namespace

// Each column is described once, given its ADO type and value kind, and the set is then placed on
// its first row. Eof() and the cells are therefore valid as soon as construction ends. All of this
// runs inside the plainNumbers_ scope, as every later FetchRow does.
Recordset::Recordset(SQLHSTMT stmt, bool blockFetch, bool ownsStatement)
    : stmt_(stmt),
      ownsStatement_(ownsStatement),
      plainNumbers_(std::make_unique<platform::PlainNumberLocale>()) {
    platform::PlainNumberLocale::Scope plain(*plainNumbers_);
    SQLSMALLINT cols = 0;
    // When the column count cannot be read, the set has no fields and starts at EOF.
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
        // nameLen can exceed the buffer when the name was cut, so it is clamped to the 511
        // characters actually written.
        f.name = FromWide(name, std::min<size_t>(std::max<SQLSMALLINT>(nameLen, 0), 511));
        f.sqlType = type;
        f.columnSize = size;
        f.displaySize = displaySize;
        bool numeric = type == SQL_SMALLINT || type == SQL_INTEGER || type == SQL_TINYINT ||
                       type == SQL_BIGINT;
        // Only the four integer types may be unsigned; the flag is ignored for every other type.
        const bool unsignedNumber = numeric && isUnsigned == SQL_TRUE;
        f.adoType = AdoTypeOf(type, unsignedNumber);
        // The PostgreSQL driver hands booleans over as text ("1"/"0") unless told otherwise;
        // its type name still says what they are.
        if (IsCharSqlType(type) && UpperText(ColumnText(stmt_, c, SQL_DESC_TYPE_NAME)) == "BOOL") {
            f.adoType = adotype::kBoolean;
        }
        // A BOOL column keeps SQL character type but has ADO code kBoolean; KindOf makes it Text,
        // and StoreText turns its text into "True"/"False".
        f.kind = KindOf(type, f.adoType, unsignedNumber);
        fields_.push_back(f);
    }
    // One cell per field, reused for every row.
    cells_.resize(fields_.size());
    if (fields_.empty()) {
        eof_ = true;
    } else {
        // If BindBlock declines, columns_ stays empty, and FetchRow takes the row-by-row path on
        // that alone.
        if (blockFetch) BindBlock();
        FetchRow();
    }
}

// An owned statement is freed. A borrowed one is closed and unbound, so the driver no longer
// writes into this set's block buffers after they are freed.
Recordset::~Recordset() {
    if (!stmt_) return;
    if (ownsStatement_) {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    } else {
        SQLFreeStmt(stmt_, SQL_CLOSE);
        SQLFreeStmt(stmt_, SQL_UNBIND);
    }
}

// A case-insensitive linear search; with duplicate names the first wins, and -1 means none.
int Recordset::FieldIndex(const std::string& name) const {
    const std::string wanted = UpperText(name);
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (UpperText(fields_[i].name) == wanted) return static_cast<int>(i);
    }
    return -1;
}

int Recordset::RequiredFieldIndex(const std::string& name) const {
    const int i = FieldIndex(name);
    if (i < 0) throw RunError(3265, "Item cannot be found: " + name);
    return i;
}

// Binds every column in the C type the row path reads it with, so both paths decode the same
// bytes. Returns false (nothing bound) when the driver will not take the block; the set then
// fetches row by row.
bool Recordset::BindBlock() {
    // The width per row adds each column's buffer, its indicator and one status entry. With 2-byte
    // SQLWCHAR and 8-byte SQLLEN, an integer column (8+8) plus a text column of display size 50
    // (51*2=102 rounded to 104, +8) plus 2 gives 130 bytes. That yields min(500, 1048576/130) =
    // 500 rows.
    std::vector<BoundColumn> columns(fields_.size());
    size_t rowBytes = 0;
    for (size_t i = 0; i < fields_.size(); ++i) {
        const FieldInfo& f = fields_[i];
        BoundColumn& c = columns[i];
        if (IsNumberKind(f.kind)) {
            c.cType = NumberCType(f.kind);
            c.width = 8;  // SQLBIGINT, SQLUBIGINT and SQLDOUBLE alike
        } else if (IsDateAdo(f.adoType)) {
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
    // A row over half the budget leaves room for at most one row, and a one-row block saves
    // nothing over fetching row by row.
    if (rows < 2) return false;

    // Puts the statement back to one row per fetch with nothing bound, so the row path works after
    // any failure below; it returns false so each failure can `return undo()`.
    auto undo = [&] {
        SQLFreeStmt(stmt_, SQL_UNBIND);
        SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
        SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
        SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
        return false;
    };
    // Column-wise binding: each column has its own array, with row k at data + k*width, which is
    // how ReadBoundColumn finds a value.
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN),
                   0);
    if (!Ok(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE,
                           reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(rows)), 0))) {
        return undo();
    }
    // A driver may settle on another size (01S02); the buffers follow what it will use.
    SQLULEN actual = 0;
    // The buffers are sized from the computed row count, so a larger count from the driver would
    // overrun them. A count below two gains nothing.
    if (!Ok(SQLGetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, &actual, 0, nullptr)) || actual < 2 ||
        actual > rows) {
        return undo();
    }
    // The driver keeps the addresses of rowStatus_ and rowsFetched_ and writes to them on every
    // fetch. Both are members and are not resized while bound.
    rowStatus_.assign(actual, SQL_ROW_NOROW);
    if (!Ok(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &rowsFetched_, 0)) ||
        !Ok(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, rowStatus_.data(), 0))) {
        return undo();
    }
    for (size_t i = 0; i < columns.size(); ++i) {
        BoundColumn& c = columns[i];
        // The heap arrays handed to SQLBindCol move into columns_ unchanged, so the bound
        // addresses stay valid. If a later bind fails, undo() unbinds before the local columns are
        // freed.
        c.data.reset(new unsigned char[c.width * actual]);
        c.indicators.assign(actual, 0);
        if (!Ok(SQLBindCol(stmt_, static_cast<SQLUSMALLINT>(i + 1), c.cType, c.data.get(),
                           static_cast<SQLLEN>(c.width), c.indicators.data()))) {
            return undo();
        }
    }
    // A non-empty columns_ is what marks the set as fetching in blocks.
    columns_ = std::move(columns);
    blockRows_ = actual;
    // With zero rows fetched, the first FetchRow finds no next row in the block and calls
    // FetchBlock.
    rowsFetched_ = 0;
    row_ = 0;
    return true;
}

// The driver's first diagnostic gives the error number and text; with none, kErrProviderFailure
// and `what` are used. When atEnd is false, EOF is left as it was, so a failed field read leaves
// the row current.
void Recordset::ThrowFetchError(const std::string& what, bool atEnd) {
    if (atEnd) eof_ = true;
    auto errors = ReadDiagnostics(SQL_HANDLE_STMT, stmt_);
    throw RunError(errors.empty() ? kErrProviderFailure : static_cast<int>(errors[0].number),
                   errors.empty() ? what : errors[0].description);
}

// Row path: one SQLFetch, then SQLGetData for each column. Block path: step within the fetched
// block, and fetch a new block only past its last row. For example, with 500 rows fetched, rows 0
// to 499 come from memory, and at row 499 the test 500 < 500 fails and FetchBlock runs.
void Recordset::FetchRow() {
    platform::PlainNumberLocale::Scope plain(*plainNumbers_);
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
    // A row the driver marked as failed throws before any of its columns are read.
    if (rowStatus_[row_] == SQL_ROW_ERROR) ThrowFetchError("fetch failed");
    eof_ = false;
    for (int i = 0; i < FieldCount(); ++i) ReadBoundColumn(i);
}

// The counters are reset before the fetch, so a failed or empty fetch leaves no earlier rows to be
// served. A successful fetch of zero rows also counts as the end.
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

// A boolean becomes "False" for "0", empty text or "false" in any case, and "True" for anything
// else, such as "1". Text cells are stored ready, while number and date cells clear textReady.
void Recordset::StoreText(int i, const void* wide, size_t chars) {
    Cell& cell = cells_[i];
    cell.null = false;
    cell.textReady = true;
    if (fields_[i].adoType == adotype::kBoolean) {
        std::string text = FromWide(static_cast<const SQLWCHAR*>(wide), chars);
        cell.text = (text == "0" || text.empty() || UpperText(text) == "FALSE") ? "False" : "True";
        return;
    }
    cell.text.clear();
    AppendFromWide(cell.text, static_cast<const SQLWCHAR*>(wide), chars);
}

// Two upper-case hex digits per byte: the bytes 0x0A 0xFF become "0AFF".
void Recordset::StoreBinary(int i, const unsigned char* bytes, size_t n) {
    static const char* hex = "0123456789ABCDEF";
    Cell& cell = cells_[i];
    cell.null = false;
    cell.textReady = true;
    cell.text.clear();
    cell.text.reserve(2 * n);
    for (size_t k = 0; k < n; ++k) cell.text += {hex[bytes[k] >> 4], hex[bytes[k] & 15]};
}

// The struct is copied out with memcpy, which reads it from any offset in the block buffer. The
// date part is zeroed by resetting the whole DbDateTime.
void Recordset::StoreTime(int i, const void* timeStruct) {
    SQL_TIME_STRUCT t;
    std::memcpy(&t, timeStruct, sizeof t);
    Cell& cell = cells_[i];
    cell.null = false;
    cell.date = DbDateTime{};
    cell.date.hour = t.hour, cell.date.minute = t.minute, cell.date.second = t.second;
    cell.textReady = false;
}

// Only the six date and time fields are taken; the struct's fraction of a second is dropped.
void Recordset::StoreTimestamp(int i, const void* timestampStruct) {
    SQL_TIMESTAMP_STRUCT ts;
    std::memcpy(&ts, timestampStruct, sizeof ts);
    Cell& cell = cells_[i];
    cell.null = false;
    cell.date.year = ts.year, cell.date.month = ts.month, cell.date.day = ts.day;
    cell.date.hour = ts.hour, cell.date.minute = ts.minute, cell.date.second = ts.second;
    cell.textReady = false;
}

// The 8 bytes are read as the field's kind, the same kind NumberCType chose for the read.
void Recordset::StoreNumber(int i, const void* number) {
    Cell& cell = cells_[i];
    cell.null = false;
    cell.textReady = false;
    switch (fields_[i].kind) {
        case ValueKind::Integer:
            std::memcpy(&cell.integer, number, sizeof cell.integer);
            break;
        case ValueKind::Unsigned:
            std::memcpy(&cell.unsignedInteger, number, sizeof cell.unsignedInteger);
            break;
        default:
            std::memcpy(&cell.real, number, sizeof cell.real);
            break;
    }
}

// The current row's value of field i from the block. A value that did not fit its buffer is
// never taken cut: the row is made current in the driver and the field read again whole.
void Recordset::ReadBoundColumn(int i) {
    const BoundColumn& c = columns_[i];
    const SQLLEN ind = c.indicators[row_];
    const unsigned char* p = c.data.get() + row_ * c.width;
    if (ind == SQL_NULL_DATA) {
        cells_[i].null = true;
        return;
    }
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
    // The default case is SQL_C_TYPE_TIMESTAMP, the only other C type BindBlock binds.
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
        case SQL_C_SBIGINT:
        case SQL_C_UBIGINT:
        case SQL_C_DOUBLE:
            StoreNumber(i, p);
            break;
        default:
            StoreTimestamp(i, p);
            break;
    }
}

// A number field read by itself. False when the driver will not give the column in binary
// (some drivers convert only to text); the column is then read as text from here on.
bool Recordset::ReadNumberColumn(int i) {
    FieldInfo& f = fields_[i];
    unsigned char number[8] = {};
    SQLLEN ind = 0;
    SQLRETURN rc = SQLGetData(stmt_, static_cast<SQLUSMALLINT>(i + 1), NumberCType(f.kind), number,
                              sizeof number, &ind);
    if (!Ok(rc)) {
        f.kind = ValueKind::Text;
        return false;
    }
    if (ind == SQL_NULL_DATA) {
        cells_[i].null = true;
    } else {
        StoreNumber(i, number);
    }
    return true;
}

void Recordset::ReadColumn(int i) {
    using namespace adotype;
    const FieldInfo& f = fields_[i];
    const SQLUSMALLINT col = static_cast<SQLUSMALLINT>(i + 1);
    // Marking the cell null first lets every NULL indicator below simply return.
    cells_[i].null = true;
    auto fail = [&] { ThrowFetchError("reading field " + f.name + " failed", false); };

    // When the binary read fails, the field's kind is now Text and its ADO code is neither date
    // nor binary, so the read falls through to the wide-text loop.
    if (IsNumberKind(f.kind) && ReadNumberColumn(i)) return;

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

    // The value arrives in 4096-byte pieces. While more remains, the driver fills the whole buffer
    // and returns with info rather than SQL_SUCCESS. A 10000-byte value comes as 4096, 4096 and
    // 1808 bytes.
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
    // Each piece holds up to 2047 characters plus the driver's terminator, and a longer value
    // fills exactly that many. A 5000-character value comes as 2047, 2047 and 906 characters.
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

// Moving past EOF is an error (3021) rather than a no-op.
void Recordset::MoveNext() {
    if (eof_)
        throw RunError(3021, "Either BOF or EOF is True, or the current record has been deleted.");
    FetchRow();
}

// Every typed getter goes through this EOF check, so no value can be read at EOF.
const Recordset::Cell& Recordset::CurrentCell(int i) const {
    if (eof_)
        throw RunError(3021, "Either BOF or EOF is True, or the current record has been deleted.");
    return cells_.at(i);
}

bool Recordset::IsNull(int i) const { return cells_.at(i).null; }

// Converts the current cell to text through the shared ValueText, according to the field's kind
// and ADO code.
const std::string& Recordset::Text(int i) const {
    return ValueText(CurrentCell(i), fields_[i].kind, fields_[i].adoType);
}

// NULL gives nullopt; any other value gives a copy of Text(i).
std::optional<std::string> Recordset::Value(int i) const {
    if (CurrentCell(i).null) return std::nullopt;
    return Text(i);
}

std::optional<DbDateTime> Recordset::DateValue(int i) const {
    return ValueDate(CurrentCell(i), fields_[i].kind);
}

long long Recordset::IntegerValue(int i) const {
    return ValueInteger(CurrentCell(i), fields_[i].kind);
}

unsigned long long Recordset::UnsignedValue(int i) const {
    return ValueUnsigned(CurrentCell(i), fields_[i].kind);
}

double Recordset::DoubleValue(int i) const {
    return ValueDouble(CurrentCell(i), fields_[i].kind, fields_[i].adoType);
}

}  // namespace vorlund
