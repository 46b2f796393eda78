#include "data/connection.h"

#include <algorithm>
#include <fstream>

#include "data/odbc_detail.h"
#include "platform/path_text.h"
#include "util/path_helpers.h"
#include "util/run_error.h"

namespace vorlund {

using odbc::FromWide;
using odbc::Ok;
using odbc::ReadDiagnostics;
using odbc::ToWide;

namespace {

constexpr const char* kObjectClosed = "Operation is not allowed when the object is closed.";

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return UpperText(text.substr(0, prefix.size())) == UpperText(prefix);
}

// The PostgreSQL driver takes braces off the password only; a braced database or user name
// would reach the server with its braces. Such names go instead through the driver's "pqopt"
// part, which it unbraces and hands to libpq, where they override the plain parts.
bool IsPostgresDriver(const std::vector<std::pair<std::string, std::string>>& parts);

void PassBracedNamesAsLibpqOptions(std::vector<std::pair<std::string, std::string>>& parts) {
    if (!IsPostgresDriver(parts)) return;
    std::string options;
    for (auto it = parts.begin(); it != parts.end();) {
        const std::string key = UpperText(it->first);
        const char* libpqKey = key == "DATABASE"                     ? "dbname"
                               : (key == "UID" || key == "USERNAME") ? "user"
                                                                     : nullptr;
        if (libpqKey && QuoteConnectionValue(it->second) != it->second) {
            options +=
                std::string(options.empty() ? "" : " ") + libpqKey + "=" + LibpqQuoted(it->second);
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

bool IsPostgresDriver(const std::vector<std::pair<std::string, std::string>>& parts) {
    for (const auto& [k, v] : parts) {
        if (UpperText(k) == "DRIVER" && UpperText(v).find("POSTGRESQL") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The PostgreSQL driver reads a whole result into memory before the first row is handed over
// (a million-row export took some 290 MB and spent most of its time there). Declare-fetch makes
// it read through a cursor, kPostgresFetchRows rows at a time. A string that sets either
// option itself keeps its own choice.
constexpr int kPostgresFetchRows = 10000;

void FetchPostgresRowsInPieces(std::vector<std::pair<std::string, std::string>>& parts) {
    if (!IsPostgresDriver(parts)) return;
    bool declare = false, fetch = false;
    for (const auto& [k, v] : parts) {
        const std::string key = UpperText(TrimText(k));
        declare = declare || key == "USEDECLAREFETCH";
        fetch = fetch || key == "FETCH";
    }
    if (!declare) parts.emplace_back("UseDeclareFetch", "1");
    if (!fetch) parts.emplace_back("Fetch", std::to_string(kPostgresFetchRows));
}

// The PostgreSQL driver's debug and communication logs ("Debug", "CommLog") go to files in
// /tmp that others can read and that are opened through links; a distribution's driver
// settings may switch the communication log on. They are off in every string, whatever the
// string or the driver's settings say.
void TurnOffPostgresDriverLogs(std::vector<std::pair<std::string, std::string>>& parts) {
    if (!IsPostgresDriver(parts)) return;
    std::erase_if(parts, [](const auto& p) {
        const std::string key = UpperText(TrimText(p.first));
        return key == "DEBUG" || key == "COMMLOG";
    });
    parts.emplace_back("Debug", "0");
    parts.emplace_back("CommLog", "0");
}

}  // namespace

bool IsSqliteFile(const std::string& path) {
    static const char kHeader[] = "SQLite format 3";  // and its terminating zero byte
    std::ifstream in(platform::FsPath(path), std::ios::binary);
    char head[sizeof kHeader] = {};
    if (!in.read(head, sizeof head)) return false;
    return std::equal(head, head + sizeof head, kHeader);
}

// ---- Connection --------------------------------------------------------------------------

Connection::Connection() = default;

Connection::~Connection() { Close(); }

void Connection::Close() {
    if (dbc_) {
        if (open_ && inTransaction_) SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
        if (open_) SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        dbc_ = nullptr;
    }
    if (env_) {
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
        env_ = nullptr;
    }
    open_ = false;
    inTransaction_ = false;
    narrowUtf8_ = false;
    readsFromBlocks_.reset();
    accessFile_ = platform::HeldFile();
}

platform::HeldFile Connection::HoldAccessFile() const {
    if (!StartsWithNoCase(Provider(), "Microsoft.Jet.OLEDB")) return {};
    const std::string file = Property("Data Source");
    if (file.empty() || IsSqliteFile(file)) return {};
    // A file that cannot be opened goes to the driver by its path, which then says why.
    int error = 0;
    return platform::OpenHeldFileForReading(file, error);
}

bool Connection::DriverReadsFromBlocks() {
    if (!readsFromBlocks_) {
        SQLUINTEGER extensions = 0;
        readsFromBlocks_ =
            Ok(SQLGetInfo(dbc_, SQL_GETDATA_EXTENSIONS, &extensions, sizeof extensions, nullptr)) &&
            (extensions & SQL_GD_BLOCK) && (extensions & SQL_GD_BOUND);
    }
    return *readsFromBlocks_;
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
        // A "Driver" part names another SQL Server driver (a name of odbcinst.ini or the
        // driver library's path, as the SQL Server tool setting holds it).
        const std::string driver = TrimText(get({"Driver"}));
        std::vector<std::pair<std::string, std::string>> odbc = {
            {"DRIVER", driver.empty() ? "FreeTDS" : driver},
            {"SERVER", server},
            {"PORT", port.empty() ? "1433" : port},
            {"DATABASE", get({"Initial Catalog", "Database"})},
            {"UID", get({"User ID", "UID"})},
            {"PWD", get({"Password", "PWD"})},
            {"TDS_Version", "7.4"},
            {"ClientCharset", "UTF-8"}};
        // FreeTDS reads braces its own way; other drivers (Microsoft's) follow ODBC's rule.
        const bool freeTds = driver.empty() || UpperText(driver).find("TDS") != std::string::npos;
        return freeTds ? JoinFreeTdsConnectionString(odbc) : join(odbc);
    }
    if (StartsWithNoCase(provider, "Microsoft.Jet.OLEDB")) {
        const std::string file = get({"Data Source"});
        if (IsSqliteFile(file)) return join({{"DRIVER", "SQLite3"}, {"Database", file}});
        return join(
            {{"DRIVER", "MDBTools"}, {"DBQ", accessFileName_.empty() ? file : accessFileName_}});
    }
    if (StartsWithNoCase(provider, "MSDASQL")) {
        // ADO's "Data Source" on the ODBC bridge names a DSN. "Extended Properties" holds an
        // ODBC connection string of its own (the bridge's usual form); its parts take its place.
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
            } else if (u == "EXTENDED PROPERTIES") {
                for (auto& inner : SplitConnectionString(v)) {
                    if (UpperText(inner.first) != "PROVIDER") odbc.push_back(inner);
                }
            } else if (u != "PERSIST SECURITY INFO") {
                odbc.emplace_back(k, v);
            }
        }
        PassBracedNamesAsLibpqOptions(odbc);
        FetchPostgresRowsInPieces(odbc);
        TurnOffPostgresDriverLogs(odbc);
        return join(odbc);
    }
    throw RunError(
        kErrProviderNotFound,
        "Provider cannot be found. It may not be properly installed. (" + provider + ")");
}

void Connection::Fail(long number, const std::string& text) {
    errors_.push_back(DbError{number, text, "ODBC", "", 0});
    throw RunError(static_cast<int>(number), text);
}

void Connection::CollectErrors(SQLSMALLINT handleType, SQLHANDLE handle) {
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
        Fail(3705, "Operation is not allowed when the object is open.");
    }
    // The Access driver takes its file name from the string up to the first ";", keeps braces
    // and quotes as part of it, and the driver manager narrows the string to the process's
    // character set: the file is held open for the connection's life and named to the driver
    // by a plain name of this process's own instead of its path.
    platform::HeldFile accessFile = HoldAccessFile();
    accessFileName_ = platform::HeldFileName(accessFile);
    std::string odbc;
    try {
        odbc = OdbcConnectionString();
    } catch (const RunError& e) {
        accessFileName_.clear();
        errors_.push_back({e.Number(), e.Description(), "ODBC", "", 0});
        throw;
    }
    accessFileName_.clear();
    Close();
    accessFile_ = std::move(accessFile);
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
        accessFile_ = platform::HeldFile();
        ThrowErrors("the connection cannot be opened");
    }
    open_ = true;
    ++opened_;
#ifdef _WIN32
    // Windows' driver manager reads the text of the narrow calls in the system's ANSI code page
    // (and gives a driver of wide calls that text widened from it), never as UTF-8: the wide
    // calls for every driver, the driver manager narrowing their text for a driver that has
    // only narrow ones.
    narrowUtf8_ = false;
#else
    // SQLite's driver has only narrow entry points and reads their text as UTF-8. Wide calls
    // would be narrowed by the driver manager to the process's character set (ASCII unless a
    // locale is set, Big5 under a Big5 locale) and non-ASCII text would be lost; the program's
    // UTF-8 goes to it as it is instead.
    narrowUtf8_ = UpperText(DbmsName()).find("SQLITE") != std::string::npos;
#endif
}

short Connection::ExecDirect(void* stmt, const std::string& sql) {
    if (narrowUtf8_) {
        return SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.data())),
                             static_cast<SQLINTEGER>(sql.size()));
    }
    auto wide = ToWide(sql);
    return SQLExecDirectW(stmt, wide.data(), static_cast<SQLINTEGER>(wide.size()));
}

short Connection::Prepare(void* stmt, const std::string& sql) {
    if (narrowUtf8_) {
        return SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.data())),
                          static_cast<SQLINTEGER>(sql.size()));
    }
    auto wide = ToWide(sql);
    return SQLPrepareW(stmt, wide.data(), static_cast<SQLINTEGER>(wide.size()));
}

SQLHSTMT Connection::NewStatement() {
    errors_.clear();
    if (!IsOpen()) {
        Fail(3704, kObjectClosed);
    }
    SQLHSTMT stmt = nullptr;
    if (!Ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) {
        CollectErrors(SQL_HANDLE_DBC, dbc_);
        ThrowErrors("a statement cannot be created");
    }
    return stmt;
}

namespace {

// The buffers of a statement's bound values. They must stay where they are until the
// statement has run, so every vector is sized once, before anything is bound.
struct BoundValues {
    explicit BoundValues(size_t n) : texts(n), integers(n), reals(n), stamps(n), indicators(n) {}
    std::vector<std::basic_string<SQLWCHAR>> texts;
    std::vector<SQLBIGINT> integers;
    std::vector<SQLDOUBLE> reals;
    std::vector<SQL_TIMESTAMP_STRUCT> stamps;
    std::vector<SQLLEN> indicators;
};

// Binds `params` to the markers of `stmt`; false when the driver refuses one.
bool BindValues(SQLHSTMT stmt, const std::vector<DbValue>& params, BoundValues& b) {
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    for (size_t i = 0; i < params.size(); ++i) {
        const auto n = static_cast<SQLUSMALLINT>(i + 1);
        SQLRETURN rc = SQL_SUCCESS;
        const DbValue& v = params[i];
        if (std::holds_alternative<std::monostate>(v)) {
            b.indicators[i] = SQL_NULL_DATA;
            rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 1, 0,
                                  nullptr, 0, &b.indicators[i]);
        } else if (auto* whole = std::get_if<long long>(&v)) {
            b.integers[i] = *whole;
            b.indicators[i] = 0;
            rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                                  &b.integers[i], 0, &b.indicators[i]);
        } else if (auto* real = std::get_if<double>(&v)) {
            b.reals[i] = *real;
            b.indicators[i] = 0;
            rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0,
                                  &b.reals[i], 0, &b.indicators[i]);
        } else if (auto* text = std::get_if<std::string>(&v)) {
            b.texts[i] = ToWide(*text);
            const size_t chars = b.texts[i].size();
            b.indicators[i] = static_cast<SQLLEN>(chars * sizeof(SQLWCHAR));
            rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                                  std::max<SQLULEN>(chars, 1), 0, b.texts[i].data(),
                                  b.indicators[i], &b.indicators[i]);
        } else {
            const auto& d = std::get<DbDateTime>(v);
            b.stamps[i] = SQL_TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(d.year),
                                               static_cast<SQLUSMALLINT>(d.month),
                                               static_cast<SQLUSMALLINT>(d.day),
                                               static_cast<SQLUSMALLINT>(d.hour),
                                               static_cast<SQLUSMALLINT>(d.minute),
                                               static_cast<SQLUSMALLINT>(d.second),
                                               0};
            b.indicators[i] = 0;
            rc =
                SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
                                 19, 0, &b.stamps[i], sizeof b.stamps[i], &b.indicators[i]);
        }
        if (!Ok(rc)) return false;
    }
    return true;
}

void SetQueryTimeout(SQLHSTMT stmt, int seconds) {
    if (seconds > 0) {
        SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(seconds)), 0);
    }
}

}  // namespace

std::unique_ptr<Recordset> Connection::Execute(const std::string& sql,
                                               const std::vector<DbValue>& params,
                                               long* recordsAffected) {
    SQLHSTMT stmt = NewStatement();
    SetQueryTimeout(stmt, CommandTimeout);
    auto fail = [&](const char* what) {
        CollectErrors(SQL_HANDLE_STMT, stmt);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        ThrowErrors(what);
    };
    SQLRETURN rc;
    BoundValues bound(params.size());
    if (params.empty()) {
        rc = ExecDirect(stmt, sql);
    } else {
        if (!Ok(Prepare(stmt, sql))) {
            fail("the statement cannot be prepared");
        }
        if (!BindValues(stmt, params, bound)) fail("a value cannot be bound");
        rc = SQLExecute(stmt);
    }
    if (!Ok(rc) && rc != SQL_NO_DATA) fail("the statement failed");
    if (recordsAffected) {
        SQLLEN rows = -1;
        *recordsAffected = rc == SQL_NO_DATA              ? 0
                           : Ok(SQLRowCount(stmt, &rows)) ? static_cast<long>(rows)
                                                          : -1;
    }
    return std::unique_ptr<Recordset>(
        new Recordset(stmt, FetchInBlocks && DriverReadsFromBlocks()));
}

long Connection::ExecuteCount(const std::string& sql, const std::vector<DbValue>& params) {
    long affected = -1;
    Execute(sql, params, &affected);
    return affected;
}

void Connection::BeginTrans() {
    errors_.clear();
    if (!IsOpen()) {
        Fail(3704, kObjectClosed);
    }
    if (inTransaction_) {
        Fail(kErrProviderFailure, "A transaction is already running.");
    }
    if (!Ok(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                              reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0))) {
        CollectErrors(SQL_HANDLE_DBC, dbc_);
        ThrowErrors("a transaction cannot be started");
    }
    inTransaction_ = true;
}

void Connection::EndTransaction(bool commit) {
    errors_.clear();
    if (!IsOpen() || !inTransaction_) {
        Fail(kErrProviderFailure, "No transaction is running.");
    }
    const bool ended = Ok(SQLEndTran(SQL_HANDLE_DBC, dbc_, commit ? SQL_COMMIT : SQL_ROLLBACK));
    if (!ended) CollectErrors(SQL_HANDLE_DBC, dbc_);
    // Automatic commit comes back either way: a failed commit leaves nothing half-open behind.
    inTransaction_ = false;
    if (!ended) SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                      0);
    if (!ended)
        ThrowErrors(commit ? "the transaction cannot be committed"
                           : "the transaction cannot be rolled back");
}

void Connection::CommitTrans() { EndTransaction(true); }
void Connection::RollbackTrans() { EndTransaction(false); }

std::string Connection::DbmsName() {
    if (!IsOpen()) throw RunError(3704, kObjectClosed);
    SQLWCHAR name[256] = {};
    SQLSMALLINT len = 0;
    if (!Ok(SQLGetInfoW(dbc_, SQL_DBMS_NAME, name, sizeof name, &len))) return {};
    // Some drivers count the terminating zero in the length; the name ends at the first one.
    size_t n = 0;
    while (n < 255 && name[n] != 0) ++n;
    return FromWide(name, n);
}

// ---- Command -----------------------------------------------------------------------------

Command::Command(Connection& cn, const std::string& sql, int timeoutSeconds) : cn_(cn), sql_(sql) {
    SQLHSTMT stmt = cn_.NewStatement();
    SetQueryTimeout(stmt, timeoutSeconds);
    if (!Ok(cn_.Prepare(stmt, sql))) {
        cn_.CollectErrors(SQL_HANDLE_STMT, stmt);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        cn_.ThrowErrors("the statement cannot be prepared");
    }
    stmt_ = stmt;
    opened_ = cn_.opened_;
}

bool Command::StatementLive() const { return stmt_ && cn_.IsOpen() && cn_.opened_ == opened_; }

void Command::DropResult() {
    // A closed connection has freed the statement already, with its cursor.
    if (rs_ && !StatementLive()) rs_->stmt_ = nullptr;
    rs_.reset();
}

Command::~Command() {
    DropResult();
    if (StatementLive()) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
}

Recordset& Command::Execute(const std::vector<DbValue>& params) {
    DropResult();  // closes the cursor of the last run
    cn_.errors_.clear();
    if (!StatementLive()) {
        cn_.Fail(3704, kObjectClosed);
    }
    SQLHSTMT stmt = static_cast<SQLHSTMT>(stmt_);
    BoundValues bound(params.size());
    if (!BindValues(stmt, params, bound)) {
        cn_.CollectErrors(SQL_HANDLE_STMT, stmt);
        cn_.ThrowErrors("a value cannot be bound");
    }
    SQLRETURN rc = SQLExecute(stmt);
    if (!Ok(rc) && rc != SQL_NO_DATA) {
        cn_.CollectErrors(SQL_HANDLE_STMT, stmt);
        SQLFreeStmt(stmt, SQL_CLOSE);
        cn_.ThrowErrors("the statement failed");
    }
    // Row by row: block fetching would leave the set's buffers bound to the statement.
    rs_.reset(new Recordset(stmt, false, false));
    return *rs_;
}

void Connection::ExecuteNoRecords(const std::string& sql) {
    SQLHSTMT stmt = NewStatement();
    SetQueryTimeout(stmt, CommandTimeout);
    SQLRETURN rc = ExecDirect(stmt, sql);
    bool failed = !Ok(rc) && rc != SQL_NO_DATA;
    CollectErrors(SQL_HANDLE_STMT, stmt);
    // SQLMoreResults discards the rows of the current result and moves to the next one. A
    // failed call may still leave results behind, so reading goes on after an error, unless
    // the error brought no message or the connection is gone (the driver would say the same
    // for ever); the bound is one more guard against such a driver.
    for (int results = 0; results < 100000; ++results) {
        const size_t before = errors_.size();
        rc = SQLMoreResults(stmt);
        if (rc == SQL_NO_DATA || rc == SQL_INVALID_HANDLE) break;
        CollectErrors(SQL_HANDLE_STMT, stmt);
        if (Ok(rc)) continue;
        failed = true;
        if (errors_.size() == before || errors_.back().sqlState.rfind("08", 0) == 0) break;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);

    auto isError = [](const DbError& e) { return e.sqlState.rfind("01", 0) != 0; };
    std::string text;
    long number = 0;
    for (const auto& e : errors_) {
        if (!isError(e)) continue;
        if (text.empty()) number = e.number;
        text += (text.empty() ? "" : " ") + e.description;
    }
    if (!text.empty()) throw RunError(static_cast<int>(number), text);
    if (failed) ThrowErrors("the statement failed");
}

std::unique_ptr<Recordset> Connection::OpenSchemaTables() {
    SQLHSTMT stmt = NewStatement();
    SQLRETURN rc = SQLTablesW(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
    if (!Ok(rc)) {
        CollectErrors(SQL_HANDLE_STMT, stmt);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        ThrowErrors("the table list cannot be read");
    }
    return std::unique_ptr<Recordset>(
        new Recordset(stmt, FetchInBlocks && DriverReadsFromBlocks()));
}

}  // namespace vorlund
