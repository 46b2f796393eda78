#include "data/db_check.h"

#if VORLUND_WITH_LIBPQ
#include <libpq-fe.h>
#endif

#include <chrono>
#include <memory>

#include "data/connection_string.h"
#include "data/db_connections.h"
#include "data/pg_copy_rows.h"
#include "platform/env.h"
#include "shell_base/error_log.h"
#include "shell_base/job_params.h"
#include "util/path_helpers.h"
#include "util/settings_store.h"

namespace vorlund {

namespace {

struct PgServerAddress {
    std::string host;
    std::string port;
};

PgServerAddress CheckedPgServer(const SettingsFile& settings) {
    PgServerAddress server{TrimText(settings.Read("Param", "PGHost")),
                           TrimText(settings.Read("Param", "PGPort"))};
    if (server.host.empty()) server.host = "127.0.0.1";
    if (server.port.empty()) server.port = "5432";
    return server;
}

bool IsStateChar(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

// The first line of a message, its control characters shown escaped.
std::string ShownReason(const std::string& text) {
    const std::string line = TrimText(text.substr(0, text.find('\n')));
    return EscapeControlChars(line);
}

bool HasState(const DbError& e, std::initializer_list<const char*> states) {
    for (const char* s : states) {
        if (e.sqlState == s) return true;
    }
    return false;
}

#if VORLUND_WITH_LIBPQ
// True once the attempt has a connection to the server (libpq's states past the connect).
bool ServerContacted(ConnStatusType status) {
    return status != CONNECTION_STARTED && status != CONNECTION_NEEDED && status != CONNECTION_BAD;
}

// One libpq connection attempt with its own deadline (libpq's connect_timeout is only kept by
// its blocking calls), told apart by the server's SQLSTATE where it sent one, else by how far
// the attempt got.
DbCheckResult ProbePostgres(platform::Env& env, const PgConnectParams& params, int timeoutSeconds,
                            std::string& logText) {
    PgConnectParams all = params;
    all.emplace_back("fallback_application_name", "vorlund");
    const PgParamArrays arrays = PgParamArraysOf(all);
    std::unique_ptr<PGconn, void (*)(PGconn*)> conn(
        PQconnectStartParams(arrays.keys.data(), arrays.values.data(), 0), PQfinish);
    DbCheckResult result;
    if (!conn) {
        result.reason = logText = "out of memory";
        return result;
    }
    // The server's error fields, its SQLSTATE among them, reach the message only this way.
    PQsetErrorVerbosity(conn.get(), PQERRORS_VERBOSE);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool contacted = false;
    PostgresPollingStatusType polled = PGRES_POLLING_WRITING;
    while (PQstatus(conn.get()) != CONNECTION_BAD && polled != PGRES_POLLING_OK) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const platform::Result<bool> ready =
            left.count() <= 0
                ? platform::Result<bool>(false)
                : env.WaitForSocket(PQsocket(conn.get()), polled == PGRES_POLLING_WRITING,
                                    static_cast<int>(left.count()));
        if (ready && !ready.value()) {
            result.outcome = DbCheckOutcome::TimedOut;
            logText = "no answer within " + std::to_string(timeoutSeconds) + " seconds";
            return result;
        }
        if (!ready) break;
        polled = PQconnectPoll(conn.get());
        if (ServerContacted(PQstatus(conn.get()))) contacted = true;
        if (polled == PGRES_POLLING_FAILED) break;
    }
    if (PQstatus(conn.get()) == CONNECTION_OK) {
        result.outcome = DbCheckOutcome::Reached;
        return result;
    }
    const std::string message = PQerrorMessage(conn.get());
    logText = TrimText(message);
    const PgServerError server = PgServerErrorOf(message);
    if (!server.sqlState.empty()) {
        result.reason = EscapeControlChars(server.message);
        const std::string& s = server.sqlState;
        result.outcome = (s == "28P01" || s == "28000") ? DbCheckOutcome::LoginFailed
                         : s == "3D000"                 ? DbCheckOutcome::DatabaseMissing
                                                        : DbCheckOutcome::Failed;
        return result;
    }
    result.reason = ShownReason(message);
    // The server asked for a password and there was none to give.
    if (PQconnectionNeedsPassword(conn.get())) {
        result.outcome = DbCheckOutcome::LoginFailed;
    } else {
        result.outcome = contacted ? DbCheckOutcome::Failed : DbCheckOutcome::Unreachable;
    }
    return result;
}
#else
// A build without libpq (VORLUND_WITH_LIBPQ off) cannot ask the server itself; the check
// says so instead of guessing.
DbCheckResult ProbePostgres(platform::Env&, const PgConnectParams&, int, std::string& logText) {
    DbCheckResult result;
    result.outcome = DbCheckOutcome::Failed;
    result.reason = logText = "the PostgreSQL check needs libpq, which this build lacks";
    return result;
}
#endif

DbCheckResult CheckPostgres(const SettingsFile& settings, const std::string& dbName,
                            const std::string& login, const std::string& password) {
    const std::string cs = DBCheckConnectionString(settings, "PGSQL", dbName, login, password);
    const PgServerAddress address = CheckedPgServer(settings);
    DbCheckResult result;
    std::string logText;
    if (const auto params = PgParamsOfOdbcString(cs)) {
        result = ProbePostgres(settings.Env(), *params, ReadPgConnectTimeout(settings), logText);
    } else {
        result.reason = logText = "the connection values cannot be read";
    }
    result.server = address.host + ":" + address.port;
    if (!result.Reached()) {
        ErrLogQuiet("ConnectADO:" + MaskConnectionString(cs),
                    RunError(kErrProviderFailure, MaskConnectionString(logText)));
    }
    return result;
}

DbCheckResult CheckSqlServer(const SettingsFile& settings, const std::string& dbName,
                             const std::string& login, const std::string& password) {
    const MssqlServerSettings server = ReadMssqlServerSettings(settings);
    std::unique_ptr<Connection> cn;
    DbCheckResult result;
    if (ConnectADO(DBCheckConnectionString(settings, "MSSQL", dbName, login, password), cn) && cn) {
        result.outcome = DbCheckOutcome::Reached;
    } else if (cn) {
        result = ClassifySqlServerErrors(cn->Errors());
    }
    result.server = server.host + ":" + std::to_string(server.port);
    return result;
}

}  // namespace

std::string DBCheckConnectionString(const SettingsFile& settings, const std::string& dbType,
                                    const std::string& dbName, const std::string& login,
                                    const std::string& password) {
    // Names and passwords are typed by the operator; braces keep a ";" in them from adding
    // attributes of its own.
    const std::string name = QuoteConnectionValue(dbName);
    const std::string user = QuoteConnectionValue(login);
    const std::string pwd = QuoteConnectionValue(password);
    if (dbType == "MSSQL") {
        // The server, its port and the driver the backups use: the login and password go to
        // that server only, never to whatever listens on this computer's default port.
        const MssqlServerSettings server = ReadMssqlServerSettings(settings);
        return "Provider=SQLOLEDB.1;Persist Security Info=False;Data Source=" +
               QuoteConnectionValue(server.host + "," + std::to_string(server.port)) +
               ";Initial Catalog=" + name + ";User ID=" + user + ";password=" + pwd +
               ";Driver=" + QuoteConnectionValue(server.driver) + ";";
    }
    const PgServerAddress server = CheckedPgServer(settings);
    return "DRIVER={PostgreSQL Unicode};PORT=" + QuoteConnectionValue(server.port) +
           ";SERVER=" + QuoteConnectionValue(server.host) + ";DATABASE=" + name + ";UID=" + user +
           ";PWD=" + pwd + ";";
}

DbCheckResult CheckDBConnection(const SettingsFile& settings, const std::string& dbType,
                                const std::string& dbName, const std::string& login,
                                const std::string& password) {
    DbCheckResult result;
    TrapErrors("fmInputDBSetting_CheckDBExists", ErrorReport::Box, [&] {
        result = dbType == "MSSQL" ? CheckSqlServer(settings, dbName, login, password)
                                   : CheckPostgres(settings, dbName, login, password);
    });
    return result;
}

bool CheckDBExists(const SettingsFile& settings, const std::string& dbType,
                   const std::string& dbName, const std::string& login,
                   const std::string& password) {
    return CheckDBConnection(settings, dbType, dbName, login, password).Reached();
}

DbCheckResult ClassifySqlServerErrors(const std::vector<DbError>& errors) {
    struct Rule {
        DbCheckOutcome outcome;
        bool (*matches)(const DbError&);
    };
    // In this order: SQL Server refuses a login to a missing database with 4060 followed by
    // 18456, and the driver adds its general "cannot connect" state to every failure.
    static constexpr Rule kRules[] = {
        {DbCheckOutcome::DatabaseMissing, [](const DbError& e) { return e.nativeError == 4060; }},
        {DbCheckOutcome::LoginFailed,
         [](const DbError& e) { return e.nativeError == 18456 || HasState(e, {"28000"}); }},
        {DbCheckOutcome::TimedOut,
         [](const DbError& e) {
             return HasState(e, {"HYT00", "S1T00"});
         }},
        {DbCheckOutcome::Unreachable,
         [](const DbError& e) { return e.sqlState.rfind("08", 0) == 0; }},
    };
    DbCheckResult result;
    for (const Rule& rule : kRules) {
        for (const DbError& e : errors) {
            if (!rule.matches(e)) continue;
            result.outcome = rule.outcome;
            if (rule.outcome != DbCheckOutcome::TimedOut)
                result.reason = ShownReason(e.description);
            return result;
        }
    }
    if (!errors.empty()) result.reason = ShownReason(errors.front().description);
    return result;
}

PgServerError PgServerErrorOf(const std::string& libpqMessage) {
    // libpq writes a server error as "SEVERITY:  SQLSTATE: primary text" (two blanks after the
    // severity, which the server may have translated); the first such field is the server's.
    for (size_t at = libpqMessage.find(":  "); at != std::string::npos;
         at = libpqMessage.find(":  ", at + 1)) {
        const size_t code = at + 3;
        if (code + 7 > libpqMessage.size()) break;
        bool state = libpqMessage.compare(code + 5, 2, ": ") == 0;
        for (size_t i = code; state && i < code + 5; ++i) state = IsStateChar(libpqMessage[i]);
        if (!state) continue;
        const size_t text = code + 7;
        return {libpqMessage.substr(code, 5),
                TrimText(libpqMessage.substr(text, libpqMessage.find('\n', text) - text))};
    }
    return {};
}

}  // namespace vorlund
