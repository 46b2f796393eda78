#include "data/connection.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdio>

#include "util/path_helpers.h"
#include "util/run_error.h"

namespace vorlund {
namespace {

// ---- UTF-8 ↔ UTF-16 (SQLWCHAR is 16 bits with unixODBC) --------------------------------

std::basic_string<SQLWCHAR> ToWide(const std::string& utf8) {
    std::basic_string<SQLWCHAR> out;
    size_t i = 0;
    while (i < utf8.size()) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        char32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6 && i + 1 < utf8.size()) {
            cp = ((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F);
            len = 2;
        } else if ((c >> 4) == 0xE && i + 2 < utf8.size()) {
            cp = ((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F);
            len = 3;
        } else if ((c >> 3) == 0x1E && i + 3 < utf8.size()) {
            cp = ((c & 0x07) << 18) | ((utf8[i + 1] & 0x3F) << 12) | ((utf8[i + 2] & 0x3F) << 6) |
                 (utf8[i + 3] & 0x3F);
            len = 4;
        }
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<SQLWCHAR>(0xD800 + (cp >> 10));
            out += static_cast<SQLWCHAR>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<SQLWCHAR>(cp);
        }
    }
    return out;
}

std::string FromWide(const SQLWCHAR* w, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        char32_t cp = w[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

bool Ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return UpperText(text.substr(0, prefix.size())) == UpperText(prefix);
}

// Diagnostic records of a handle.
std::vector<DbError> ReadDiagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    std::vector<DbError> errors;
    if (!handle) return errors;
    for (SQLSMALLINT rec = 1;; ++rec) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR msg[2048] = {};
        SQLSMALLINT len = 0;
        SQLRETURN rc = SQLGetDiagRecW(type, handle, rec, state, &native, msg,
                                      static_cast<SQLSMALLINT>(sizeof msg / sizeof msg[0]), &len);
        if (!Ok(rc)) break;
        DbError e;
        e.sqlState = FromWide(state, 5);
        e.nativeError = native;
        e.number = native != 0 ? native : kErrProviderFailure;
        size_t n = std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(len, 0)),
                                    sizeof msg / sizeof msg[0] - 1);
        e.description = FromWide(msg, n);
        e.source = "ODBC";
        errors.push_back(e);
    }
    return errors;
}

int AdoTypeOf(SQLSMALLINT sqlType, bool isUnsigned) {
    using namespace adotype;
    switch (sqlType) {
        case SQL_CHAR:
            return kChar;
        case SQL_VARCHAR:
            return kVarChar;
        case SQL_LONGVARCHAR:
            return kLongVarChar;
        case SQL_WCHAR:
            return kWChar;
        case SQL_WVARCHAR:
            return kVarWChar;
        case SQL_WLONGVARCHAR:
            return kLongVarWChar;
        case SQL_SMALLINT:
            return isUnsigned ? kUnsignedSmallInt : kSmallInt;
        case SQL_INTEGER:
            return isUnsigned ? kUnsignedInt : kInteger;
        case SQL_TINYINT:
            return isUnsigned ? kUnsignedTinyInt : kTinyInt;
        case SQL_BIGINT:
            return isUnsigned ? kUnsignedBigInt : kBigInt;
        case SQL_REAL:
            return kSingle;
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return kDouble;
        case SQL_DECIMAL:
            return kDecimal;
        case SQL_NUMERIC:
            return kNumeric;
        case SQL_BIT:
            return kBoolean;
        case SQL_TYPE_DATE:
        case SQL_DATE:
            return kDBDate;
        case SQL_TYPE_TIME:
        case SQL_TIME:
            return kDBTime;
        case SQL_TYPE_TIMESTAMP:
        case SQL_TIMESTAMP:
            return kDBTimeStamp;
        case SQL_GUID:
            return kGUID;
        case SQL_BINARY:
            return kBinary;
        case SQL_VARBINARY:
            return kVarBinary;
        case SQL_LONGVARBINARY:
            return kLongVarBinary;
        default:
            return kVarWChar;  // unknown types are read as text
    }
}

std::string Two(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

std::string DateText(const DbDateTime& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", d.year, d.month, d.day);
    return buf;
}

std::string TimeText(const DbDateTime& d) {
    return Two(d.hour) + ":" + Two(d.minute) + ":" + Two(d.second);
}

// A text in libpq's connection-option quoting: single quotes, with "'" and "\\" escaped.
std::string LibpqQuoted(const std::string& value) {
    std::string out = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

// The PostgreSQL driver takes braces off the password only; a braced database or user name
// would reach the server with its braces. Such names go instead through the driver's "pqopt"
// part, which it unbraces and hands to libpq, where they override the plain parts.
void PassBracedNamesAsLibpqOptions(std::vector<std::pair<std::string, std::string>>& parts) {
    bool postgres = false;
    for (const auto& [k, v] : parts) {
        if (UpperText(k) == "DRIVER" && UpperText(v).find("POSTGRESQL") != std::string::npos) {
            postgres = true;
        }
    }
    if (!postgres) return;
    std::string options;
    for (auto it = parts.begin(); it != parts.end();) {
        const std::string key = UpperText(it->first);
        const char* libpqKey = key == "DATABASE" ? "dbname"
                               : (key == "UID" || key == "USERNAME") ? "user"
                                                                      : nullptr;
        if (libpqKey && QuoteConnectionValue(it->second) != it->second) {
            options += std::string(options.empty() ? "" : " ") + libpqKey + "=" +
                       LibpqQuoted(it->second);
            it = parts.erase(it);
        } else {
            ++it;
        }
    }
    if (options.empty()) return;
    for (auto& [k, v] : parts) {
        if (UpperText(k) == "PQOPT") {
            v = TrimText(v).empty() ? options : v + " " + options;
            return;
        }
    }
    parts.emplace_back("pqopt", options);
}

}  // namespace

std::string FormatDbDateTime(const DbDateTime& value) {
    return DateText(value) + " " + TimeText(value);
}

// ---- Recordset ---------------------------------------------------------------------------

Recordset::Recordset(void* stmt) : stmt_(stmt) {
    SQLSMALLINT cols = 0;
    if (!Ok(SQLNumResultCols(stmt_, &cols))) cols = 0;
    for (SQLSMALLINT c = 1; c <= cols; ++c) {
        SQLWCHAR name[512] = {};
        SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeColW(stmt_, c, name, 511, &nameLen, &type, &size, &digits, &nullable);
        SQLLEN isUnsigned = SQL_FALSE;
        SQLColAttributeW(stmt_, c, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned);
        FieldInfo f;
        f.name = FromWide(name, std::min<size_t>(std::max<SQLSMALLINT>(nameLen, 0), 511));
        f.sqlType = type;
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
        FetchRow();
    }
}

Recordset::~Recordset() {
    if (stmt_) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
}

void Recordset::FetchRow() {
    SQLRETURN rc = SQLFetch(stmt_);
    if (rc == SQL_NO_DATA) {
        eof_ = true;
        return;
    }
    if (!Ok(rc)) {
        eof_ = true;
        auto errors = ReadDiagnostics(SQL_HANDLE_STMT, stmt_);
        throw RunError(errors.empty() ? kErrProviderFailure : static_cast<int>(errors[0].number),
                       errors.empty() ? "fetch failed" : errors[0].description);
    }
    eof_ = false;
    for (int i = 0; i < FieldCount(); ++i) ReadColumn(i);
}

void Recordset::ReadColumn(int i) {
    using namespace adotype;
    const FieldInfo& f = fields_[i];
    const SQLUSMALLINT col = static_cast<SQLUSMALLINT>(i + 1);
    values_[i].reset();
    dates_[i].reset();
    auto fail = [&] {
        auto errors = ReadDiagnostics(SQL_HANDLE_STMT, stmt_);
        throw RunError(
            errors.empty() ? kErrProviderFailure : static_cast<int>(errors[0].number),
            errors.empty() ? "reading field " + f.name + " failed" : errors[0].description);
    };

    if (f.adoType == kDBDate || f.adoType == kDBTime || f.adoType == kDBTimeStamp) {
        DbDateTime d;
        SQLLEN ind = 0;
        if (f.adoType == kDBTime) {
            SQL_TIME_STRUCT t{};
            if (!Ok(SQLGetData(stmt_, col, SQL_C_TYPE_TIME, &t, sizeof t, &ind))) fail();
            if (ind == SQL_NULL_DATA) return;
            d.hour = t.hour, d.minute = t.minute, d.second = t.second;
            values_[i] = TimeText(d);
        } else {
            SQL_TIMESTAMP_STRUCT ts{};
            if (!Ok(SQLGetData(stmt_, col, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &ind))) fail();
            if (ind == SQL_NULL_DATA) return;
            d.year = ts.year, d.month = ts.month, d.day = ts.day;
            d.hour = ts.hour, d.minute = ts.minute, d.second = ts.second;
            values_[i] = f.adoType == kDBDate ? DateText(d) : FormatDbDateTime(d);
        }
        dates_[i] = d;
        return;
    }

    if (f.adoType == kBinary || f.adoType == kVarBinary || f.adoType == kLongVarBinary) {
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
        static const char* hex = "0123456789ABCDEF";
        std::string text;
        for (unsigned char b : bytes) text += {hex[b >> 4], hex[b & 15]};
        values_[i] = text;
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
    std::string text = FromWide(wide.data(), wide.size());
    if (f.adoType == kBoolean) {
        text = (text == "0" || text.empty() || UpperText(text) == "FALSE") ? "False" : "True";
    }
    values_[i] = text;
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

// ---- Connection --------------------------------------------------------------------------

Connection::Connection() = default;

Connection::~Connection() { Close(); }

void Connection::Close() {
    if (dbc_) {
        if (open_) SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        dbc_ = nullptr;
    }
    if (env_) {
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
        env_ = nullptr;
    }
    open_ = false;
}

std::string Connection::Provider() const {
    if (!provider_.empty()) return provider_;
    for (const auto& [k, v] : SplitConnectionString(ConnectionString)) {
        if (UpperText(k) == "PROVIDER") return TrimText(v);
    }
    return "MSDASQL.1";
}

void Connection::SetProperty(const std::string& name, const std::string& value) {
    for (auto& [k, v] : properties_) {
        if (UpperText(k) == UpperText(name)) {
            v = value;
            return;
        }
    }
    properties_.emplace_back(name, value);
}

std::string Connection::Property(const std::string& name) const {
    for (const auto& [k, v] : properties_) {
        if (UpperText(k) == UpperText(name)) return v;
    }
    for (const auto& [k, v] : SplitConnectionString(ConnectionString)) {
        if (UpperText(k) == UpperText(name)) return v;
    }
    return {};
}

std::string Connection::OdbcConnectionString() const {
    const std::string provider = Provider();
    std::vector<std::pair<std::string, std::string>> parts;
    for (auto& p : SplitConnectionString(ConnectionString)) {
        if (UpperText(p.first) != "PROVIDER") parts.push_back(p);
    }
    for (const auto& [k, v] : properties_) {
        bool replaced = false;
        for (auto& p : parts) {
            if (UpperText(p.first) == UpperText(k)) {
                p.second = v;
                replaced = true;
            }
        }
        if (!replaced) parts.emplace_back(k, v);
    }
    auto get = [&](std::initializer_list<const char*> names) {
        for (const char* n : names) {
            for (const auto& [k, v] : parts) {
                if (UpperText(k) == UpperText(n)) return v;
            }
        }
        return std::string();
    };
    auto join = [](const std::vector<std::pair<std::string, std::string>>& ps) {
        return JoinConnectionString(ps);
    };

    if (StartsWithNoCase(provider, "SQLOLEDB")) {
        std::string server = TrimText(get({"Data Source", "Server", "Address", "Addr"}));
        std::string port;
        if (auto comma = server.find(','); comma != std::string::npos) {
            port = TrimText(server.substr(comma + 1));
            server = TrimText(server.substr(0, comma));
        }
        std::string upper = UpperText(server);
        if (server.empty() || upper == "(LOCAL)" || upper == "." || upper == "LOCALHOST") {
            server = "127.0.0.1";
        }
        std::vector<std::pair<std::string, std::string>> odbc = {
            {"DRIVER", "FreeTDS"},
            {"SERVER", server},
            {"PORT", port.empty() ? "1433" : port},
            {"DATABASE", get({"Initial Catalog", "Database"})},
            {"UID", get({"User ID", "UID"})},
            {"PWD", get({"Password", "PWD"})},
            {"TDS_Version", "7.4"},
            {"ClientCharset", "UTF-8"}};
        return join(odbc);
    }
    if (StartsWithNoCase(provider, "Microsoft.Jet.OLEDB")) {
        return join({{"DRIVER", "MDBTools"}, {"DBQ", get({"Data Source"})}});
    }
    if (StartsWithNoCase(provider, "MSDASQL")) {
        // ADO's "Data Source" on the ODBC bridge names a DSN.
        std::vector<std::pair<std::string, std::string>> odbc;
        for (auto& [k, v] : parts) {
            const std::string u = UpperText(k);
            if (u == "DATA SOURCE") {
                odbc.emplace_back("DSN", v);
            } else if (u == "USER ID") {
                odbc.emplace_back("UID", v);
            } else if (u == "PASSWORD") {
                odbc.emplace_back("PWD", v);
            } else if (u == "INITIAL CATALOG") {
                odbc.emplace_back("DATABASE", v);
            } else if (u != "PERSIST SECURITY INFO" && u != "EXTENDED PROPERTIES") {
                odbc.emplace_back(k, v);
            }
        }
        PassBracedNamesAsLibpqOptions(odbc);
        return join(odbc);
    }
    throw RunError(
        kErrProviderNotFound,
        "Provider cannot be found. It may not be properly installed. (" + provider + ")");
}

void Connection::CollectErrors(short handleType, void* handle) {
    for (auto& e : ReadDiagnostics(handleType, handle)) errors_.push_back(e);
}

void Connection::ThrowErrors(const std::string& what) {
    if (errors_.empty()) {
        DbError e;
        e.number = kErrProviderFailure;
        e.description = what;
        e.source = "ODBC";
        errors_.push_back(e);
    }
    std::string text;
    for (const auto& e : errors_) {
        if (!text.empty()) text += " ";
        text += e.description;
    }
    throw RunError(static_cast<int>(errors_.front().number), text);
}

void Connection::Open(const std::string& connectionString) {
    ConnectionString = connectionString;
    Open();
}

void Connection::Open() {
    errors_.clear();
    if (IsOpen()) {
        DbError e{3705, "Operation is not allowed when the object is open.", "ODBC", "", 0};
        errors_.push_back(e);
        throw RunError(3705, e.description);
    }
    std::string odbc;
    try {
        odbc = OdbcConnectionString();
    } catch (const RunError& e) {
        errors_.push_back({e.Number(), e.Description(), "ODBC", "", 0});
        throw;
    }
    Close();
    if (!Ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
        env_ = nullptr;
        ThrowErrors("the ODBC environment cannot be created");
    }
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!Ok(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
        dbc_ = nullptr;
        CollectErrors(SQL_HANDLE_ENV, env_);
        ThrowErrors("the ODBC connection cannot be created");
    }
    if (ConnectionTimeout > 0) {
        SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(ConnectionTimeout)), 0);
    }
    auto wide = ToWide(odbc);
    SQLWCHAR outStr[1024];
    SQLSMALLINT outLen = 0;
    SQLRETURN rc =
        SQLDriverConnectW(dbc_, nullptr, wide.data(), static_cast<SQLSMALLINT>(wide.size()), outStr,
                          1024, &outLen, SQL_DRIVER_NOPROMPT);
    if (!Ok(rc)) {
        CollectErrors(SQL_HANDLE_DBC, dbc_);
        // A driver may quote the connection string back in its message, and these texts go
        // to the error log and on screen.
        for (auto& e : errors_) e.description = MaskConnectionString(e.description);
        ThrowErrors("the connection cannot be opened");
    }
    open_ = true;
}

std::unique_ptr<Recordset> Connection::Execute(const std::string& sql) {
    errors_.clear();
    if (!IsOpen()) {
        DbError e{3704, "Operation is not allowed when the object is closed.", "ODBC", "", 0};
        errors_.push_back(e);
        throw RunError(3704, e.description);
    }
    SQLHSTMT stmt = nullptr;
    if (!Ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) {
        CollectErrors(SQL_HANDLE_DBC, dbc_);
        ThrowErrors("a statement cannot be created");
    }
    if (CommandTimeout > 0) {
        SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(CommandTimeout)), 0);
    }
    auto wide = ToWide(sql);
    SQLRETURN rc = SQLExecDirectW(stmt, wide.data(), static_cast<SQLINTEGER>(wide.size()));
    if (!Ok(rc) && rc != SQL_NO_DATA) {
        CollectErrors(SQL_HANDLE_STMT, stmt);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        ThrowErrors("the statement failed");
    }
    return std::unique_ptr<Recordset>(new Recordset(stmt));
}

}  // namespace vorlund
