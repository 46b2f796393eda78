/*
 * Opens the program's database connections and keeps the shared global one. ConnectADO and its
 * variants build a Connection from a string or from properties, with retries and error logging.
 * InitGCNT, SetINIGCNT and InitINIgCNT fill gCNT and gCntStr from user settings or the INI file.
 * Once gCNT is open, SetDBType picks a dialect by provider key and sets the globals that SQL text
 * is built with (now function, date quote, identity query), which QuotDate reads back. Settings
 * and retry logging work only after SetConnectionServices has given both a log and an environment.
 */
#include "data/db_connections.h"

#include <cstdio>

#include "data/connection_string.h"
#include "entry/backup_entry.h"
#include "platform/env.h"
#include "shell_base/error_log.h"
#include "shell_base/globals.h"
#include "shell_base/run_log.h"
#include "shell_base/ui_host.h"
#include "util/dates.h"
#include "util/numbers.h"
#include "util/path_helpers.h"
#include "util/process.h"
#include "util/settings_store.h"

namespace vorlund {

namespace {

// Set only through SetDevEnvironment. When true, InitGCNT takes its string from the INI "GCNT" key
// and fixes the app id instead of reading user settings.
bool gDevEnvironment = false;

// The application's run log and environment (SetConnectionServices).
RunLog* gConnectionLog = nullptr;
platform::Env* gConnectionEnv = nullptr;

// Gives empty text while no environment is set, so before SetConnectionServices every setting
// reads as missing.
std::string ReadSetting(const std::string& section, const std::string& key) {
    return gConnectionEnv ? ReadINI(*gConnectionEnv, gIniFile, section, key) : std::string();
}

std::string ReadUserSetting(const std::string& app, const std::string& section,
                            const std::string& key) {
    return gConnectionEnv ? GetUserSetting(*gConnectionEnv, app, section, key) : std::string();
}

// Case is ignored by upper-casing both sides; an empty part always matches.
bool ContainsNoCase(const std::string& text, const std::string& part) {
    return UpperText(text).find(UpperText(part)) != std::string::npos;
}

// Thrown wherever gCNT or a needed connection is absent, instead of dereferencing an empty
// pointer.
RunError NoConnection() { return RunError(91, "Object variable or With block variable not set"); }

// key is compared with the seven-letter key from DBKindKey; the other fields are copied into
// globals by SetDBType.
struct Dialect {
    const char* key;
    const char* type;
    const char* now;
    const char* dateQuote;
    const char* identity;
};

// Both "MSDASQL" and "POSTGRE" map to PG_SQL with lastval(). Oracle's dateQuote "TO_DATE" is not a
// quote character but a marker that QuotDate checks in order to wrap the value in TO_DATE(...).
constexpr Dialect kDialects[] = {
    {"SQLOLED", "MS_SQL", "getDate()", "'", " SELECT @@IDENTITY AS 'NewRNo' "},
    {"MSDAORA", "ORACLE", "SYSDATE", "TO_DATE", " SELECT @@IDENTITY AS 'NewRNo' "},
    {"MSDASQL", "PG_SQL", "now()", "'", " SELECT lastval() AS NewRNo "},
    {"MICROSO", "ACCESS", "now()", "#", " SELECT @@IDENTITY AS 'NewRNo' "},
    {"POSTGRE", "PG_SQL", "now()", "'", " SELECT lastval() AS NewRNo "},
};
// Used when the key matches no row, for example an empty or unknown provider.
constexpr Dialect kOtherDialect = {"", "SQL_DB", "getDate()", "'",
                                   " SELECT @@IDENTITY AS 'NewRNo' "};

const char* kConnectFailed = "連線失敗!";
// What the password box offers when the "DefDBPwd" setting is empty.
const char* kDefaultDBPassword = "mwpb";

}  // namespace

// Both or neither: a single null pointer clears both, so settings are never read while logging is
// off, or the reverse.
void SetConnectionServices(RunLog* log, platform::Env* env) {
    const bool both = log != nullptr && env != nullptr;
    gConnectionLog = both ? log : nullptr;
    gConnectionEnv = both ? env : nullptr;
}

Connection& GlobalConnection() {
    if (!gCNT) throw NoConnection();
    return *gCNT;
}

// ---- Opening connections -----------------------------------------------------------------

bool ConnectADO(const std::string& connectionString, std::unique_ptr<Connection>& cn,
                int commandTimeout) {
    // At most four opens: the first try plus three retries one second apart. Each try builds a
    // fresh Connection, so after a failure cn holds the last attempt, whose Errors CheckSqlServer
    // classifies. Only the final failure is logged, with the password masked.
    int retry = 0;
    for (;;) {
        try {
            cn = std::make_unique<Connection>();
            cn->ConnectionString = connectionString;
            cn->ConnectionTimeout = 9;
            cn->CommandTimeout = commandTimeout;
            cn->Open();
            return true;
        } catch (const std::exception& e) {
            if (retry < 3) {
                ++retry;
                if (gConnectionLog)
                    gConnectionLog->WriteLog("Retry count = " + std::to_string(retry));
                SleepSeconds(1);
                continue;
            }
            ErrLogQuiet("ConnectADO:" + MaskConnectionString(connectionString), ToRunError(e));
            return false;
        }
    }
}

// Up to three ConnectADO calls, each with its own four opens, so as many as twelve opens. The UI
// is pumped between calls.
bool ConnectADO3T(const std::string& connectionString, std::unique_ptr<Connection>& cn) {
    bool result = false;
    TrapErrors("ConnectADO3T:" + MaskConnectionString(connectionString), ErrorReport::Quiet, [&] {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (ConnectADO(connectionString, cn)) {
                result = true;
                return;
            }
            SleepSeconds(0.5f);
            Ui().PumpMessages();
        }
    });
    return result;
}

// One attempt without retries. On failure the busy pointer is reset, ignoring any error while
// doing so, and the error is logged under "ConnectSQL" + server + "-" + database.
bool ConnectSQL(const std::string& server, const std::string& database, const std::string& login,
                const std::string& password, std::unique_ptr<Connection>& cn) {
    try {
        cn = std::make_unique<Connection>();
        cn->ConnectionTimeout = 7;
        cn->CommandTimeout = 0;
        cn->SetProvider("SQLOLEDB");
        cn->SetProperty("Data Source", server);
        cn->SetProperty("Initial Catalog", database);
        cn->SetProperty("User ID", login);
        cn->SetProperty("Password", password);
        cn->Open();
        return true;
    } catch (const std::exception& e) {
        const std::string label = "ConnectSQL" + server + "-" + database;
        BestEffort(label, [] { Ui().SetBusyPointer(false); });
        ErrLogQuiet(label, ToRunError(e));
        return false;
    }
}

// The Jet database password attribute is given empty. A failure is shown in a box and gives false.
bool ConnectMDB(const std::string& path, std::unique_ptr<Connection>& cn) {
    bool result = false;
    TrapErrors("ConnectMDB", ErrorReport::Box, [&] {
        cn = std::make_unique<Connection>();
        cn->ConnectionTimeout = 3;
        cn->CommandTimeout = 0;
        cn->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + QuoteConnectionValue(path) +
                 ";Jet OLEDB:Database Password=;");
        result = true;
    });
    return result;
}

// gCNT is replaced before the open, so after a failure it holds the new, unopened connection.
bool ConnectADB(const std::string& connectionString) {
    bool result = false;
    TrapErrors("ConnectADB", ErrorReport::Box, [&] {
        gCNT = std::make_unique<Connection>();
        gCNT->ConnectionTimeout = 7;
        gCNT->CommandTimeout = 0;
        gCNT->Open(connectionString);
        result = true;
    });
    return result;
}

// ---- Database kind and dialect -----------------------------------------------------------

std::string DBKindKey(const Connection& cn) {
    // A string naming PostgreSQL in any case gives "POSTGRE" whatever its provider. Otherwise the
    // provider "SQLOLEDB.1", for example, gives "SQLOLED".
    if (ContainsNoCase(cn.ConnectionString, "PostgreSQL")) return "POSTGRE";
    return UpperText(cn.Provider().substr(0, 7));
}

// kindKey wins when given; otherwise cn, then gCNT. The keys are distinct, so at most one row
// matches. gLikeWild is "%" for every dialect.
void SetDBType(const Connection* cn, const std::optional<std::string>& kindKey) {
    TrapErrors("basADODB_SetDBType", ErrorReport::Box, [&] {
        std::string key;
        if (kindKey) {
            key = *kindKey;
        } else {
            const Connection* c = cn ? cn : gCNT.get();
            if (!c) throw NoConnection();
            key = DBKindKey(*c);
        }
        const Dialect* d = &kOtherDialect;
        for (const auto& candidate : kDialects) {
            if (key == candidate.key) d = &candidate;
        }
        gDBNow = d->now;
        gLikeWild = "%";
        gDateQuote = d->dateQuote;
        gIdentitySQL = d->identity;
        gDBType = d->type;
    });
}

// The key comes from the provider alone. For MSDASQL the value is this computer's clock, not the
// server's; unknown providers give no value.
std::optional<DbDateTime> GetDBServerDate() {
    std::optional<DbDateTime> result;
    TrapErrors("GetDBServerDate", ErrorReport::Box, [&] {
        if (!gCNT) throw NoConnection();
        const std::string key = UpperText(gCNT->Provider().substr(0, 7));
        std::string sql;
        if (key == "SQLOLED") {
            sql = "Select getdate() as SysDate";
        } else if (key == "MSDAORA") {
            sql = "Select SysDate From Dual";
        } else if (key == "MICROSO") {
            sql = "Select Now() as SysDate";
        } else if (key == "MSDASQL") {
            result = ToDbDateTime(GetClock().Now());
            return;
        } else {
            return;
        }
        auto rs = gCNT->Execute(sql);
        // An empty result, no column or a NULL gives no value. The text form is parsed when the
        // field gives no date value.
        if (rs->Eof() || rs->FieldCount() == 0 || rs->IsNull(0)) return;
        result = rs->DateValue(0);
        if (!result) result = ParseDbDateTime(rs->Text(0));
    });
    return result;
}

// Accepts "date", "date time", "dateTtime" or a bare time. For example, "13:07" alone gives
// 13:07:00 on the zero date, and "25:00" fails.
std::optional<DbDateTime> ParseDbDateTime(const std::string& input) {
    const std::string text = TrimText(input);
    if (text.empty()) return std::nullopt;
    DbDateTime result;
    std::string datePart = text, timePart;
    if (auto sp = text.find_first_of(" T"); sp != std::string::npos) {
        datePart = text.substr(0, sp);
        timePart = TrimText(text.substr(sp + 1));
    }
    auto parseTime = [&](const std::string& t) {
        int h = -1, m = -1, s = 0;
        char c1 = 0, c2 = 0;
        char rest = 0;
        // rest catches any character after the seconds and makes n equal 6, so "13:07:05.5" fails.
        // "13:07" gives n 3 and "13:07:05" gives n 5.
        int n = std::sscanf(t.c_str(), "%d%c%d%c%d%c", &h, &c1, &m, &c2, &s, &rest);
        if (!(n == 3 && c1 == ':') && !(n == 5 && c1 == ':' && c2 == ':')) return false;
        if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) return false;
        // Also rejects the signs and blanks that sscanf would skip, such as "+1:02" or "1: 2".
        if (t.find_first_not_of("0123456789:") != std::string::npos) return false;
        result.hour = h, result.minute = m, result.second = s;
        return true;
    };
    // Only when there was no space or T, so a lone part with a colon is read as a time.
    if (timePart.empty() && datePart.find(':') != std::string::npos) {
        // A time of day alone stands on the zero date.
        return parseTime(datePart) ? std::optional<DbDateTime>(result) : std::nullopt;
    }
    auto date = ParseDate(datePart);
    if (!date) return std::nullopt;
    result.year = date->year, result.month = date->month, result.day = date->day;
    // A time that does not parse fails the whole value rather than being dropped.
    if (!timePart.empty() && !parseTime(timePart)) return std::nullopt;
    return result;
}

// Oracle, chosen by the global dialect or by an explicit "MSDAORA" key, gets TO_DATE with a
// matching format. Other dialects wrap the value in gDateQuote: "'" for SQL Server and PostgreSQL,
// "#" for Access.
std::string QuotDate(const DbDateTime& value, const std::string& providerKey) {
    const std::string formatted = FormatDbDateTime(value);
    if (gDateQuote == "TO_DATE" || UpperText(providerKey) == "MSDAORA") {
        return "TO_DATE('" + formatted + "','YYYY/MM/DD HH24:MI:SS')";
    }
    return gDateQuote + formatted + gDateQuote;
}

DbDateTime ToDbDateTime(const LocalTime& t) {
    return DbDateTime{t.year, t.month, t.day, t.hour, t.minute, t.second};
}

std::string QuotDate(const LocalTime& value, const std::string& providerKey) {
    return QuotDate(ToDbDateTime(value), providerKey);
}

// Empty or unparsable text gives the literal NULL. An error raised while quoting is shown in a box
// and leaves the result empty.
std::string QuotDate(const std::string& value, const std::string& providerKey) {
    std::string result;
    TrapErrors("QuotDate", ErrorReport::Box, [&] {
        auto d = ParseDbDateTime(value);
        result = d ? QuotDate(*d, providerKey) : "NULL";
    });
    return result;
}

// ---- The global connection ---------------------------------------------------------------

bool IsDevEnvironment() { return gDevEnvironment; }
void SetDevEnvironment(bool on) { gDevEnvironment = on; }

// The normal path takes the app id from the argument or from user setting SYS/ZN/APID. The string
// comes from ZN_TOOLS/ADOCntStr keyed by that id. The unscrambled DBPWD is appended only when the
// string has no "Password=". A missing string or a failed open ends the program.
bool InitGCNT(const std::optional<std::string>& appId,
              const std::optional<std::string>& commandTimeout) {
    bool result = false;
    TrapErrors("basADODB_InitGCNT", ErrorReport::Box, [&] {
        if (IsDevEnvironment()) {
            gCntStr = ReadSetting("PARAM", "GCNT");
            if (!ConnectADO(gCntStr, gCNT)) {
                Ui().ShowWarningBox(
                    std::string(kConnectFailed) + "\n" + MaskConnectionString(gCntStr),
                    kProgramTitle, BoxIcon::Information);
                Ui().EndProgram(kExitConnectionFailed);
                return;
            }
            SetDBType(gCNT.get());
            gAPID = "QP";
            result = true;
            return;
        }
        gAPID = appId ? *appId : ReadUserSetting("SYS", "ZN", "APID");
        gCntStr = ReadUserSetting("ZN_TOOLS", "ADOCntStr", gAPID);
        // The password in clear lives only in this call (and in the connection string).
        const std::string password =
            gConnectionEnv ? UnscramblePassword(SettingsFile(*gConnectionEnv, gIniFile),
                                                ReadUserSetting("ZN_TOOLS", "DBPWD", gAPID))
                           : std::string();
        if (gCntStr.empty()) {
            Ui().ShowWarningBox("未設定連線字串!\n請系統管理人員檢查主選單系統設定", kProgramTitle,
                                BoxIcon::Critical);
            Ui().EndProgram(kExitNoConnectionString);
            return;
        }
        if (!ContainsNoCase(gCntStr, "Password=")) {
            // Jet (Access) takes its database password under its own attribute name.
            if (gCntStr.find(".Jet.") != std::string::npos) {
                gCntStr += ";Jet OLEDB:Database Password=" + QuoteConnectionValue(password) + ";";
            } else {
                gCntStr += ";Password=" + QuoteConnectionValue(password) + ";";
            }
        }
        // The leading number of the text, truncated to int, becomes the command time-out; no text
        // gives 0.
        const int timeout = commandTimeout ? static_cast<int>(LeadingNumber(*commandTimeout)) : 0;
        if (ConnectADO(gCntStr, gCNT, timeout)) {
            SetDBType(gCNT.get());
            result = true;
            return;
        }
        // A dropped network gets its own message. Either way the program ends with
        // kExitConnectionFailed and the result stays false.
        if (gConnectionEnv && !gConnectionEnv->NetworkAlive()) {
            Ui().AskYesNo(std::string(kConnectFailed) + "\n[原因]網路已斷線, 請檢查集線器/路由器!!",
                          "", BoxAnswer::Ok);
        } else {
            Ui().ShowWarningBox(
                std::string(kConnectFailed) + "\n" + MaskConnectionString(gCntStr) + "\n",
                kProgramTitle, BoxIcon::Critical);
        }
        Ui().EndProgram(kExitConnectionFailed);
    });
    return result;
}

namespace {
// The shared steps of SetINIGCNT and InitINIgCNT.
bool OpenIniGCNT(bool askOnlyForSqlServer, bool showFailure) {
    gCntStr = ReadSetting("PARAM", "GCNT");
    // Asks only when the string carries no password and, when askOnlyForSqlServer is true, only
    // for SQLOLEDB strings.
    const bool ask = !ContainsNoCase(gCntStr, "Password=") &&
                     (!askOnlyForSqlServer || ContainsNoCase(gCntStr, "SQLOLE"));
    if (ask) {
        // The offered password is a setting, so that it lives in no program text; the typed
        // one is not shown.
        std::string answer = ReadSetting("Param", "DefDBPwd");
        if (answer.empty()) answer = kDefaultDBPassword;
        // A cancelled input box answers an empty text.
        if (!Ui().InputText(MaskConnectionString(gCntStr), "資料庫連線密碼", true, answer)) {
            // A cancel still appends an empty password, so the connection is attempted anyway.
            answer.clear();
        }
        gCntStr += ";Password=" + QuoteConnectionValue(answer) + ";";
    }
    // ConnectADO has already logged the failure; showFailure adds a box naming the INI file.
    if (!ConnectADO(gCntStr, gCNT)) {
        if (showFailure) {
            Ui().ShowWarningBox(std::string(kConnectFailed) + "\n" + MaskConnectionString(gCntStr) +
                                    "\n" + "請檢查GCNT設定:" + gIniFile,
                                kProgramTitle, BoxIcon::Information);
        }
        return false;
    }
    SetDBType(gCNT.get());
    return true;
}
}  // namespace

// Asks for a password whatever the provider and shows no box on failure. Any thrown error is
// logged quietly.
bool SetINIGCNT() {
    bool result = false;
    TrapErrors("basADODB_SetINIGCNT", ErrorReport::Quiet,
               [&] { result = OpenIniGCNT(false, false); });
    return result;
}

// Asks only for SQL Server strings and shows a failure box naming the INI file.
bool InitINIgCNT() {
    bool result = false;
    TrapErrors("basADODB_InitINIgCNT", ErrorReport::Quiet,
               [&] { result = OpenIniGCNT(true, true); });
    return result;
}

// One block per error, followed by the count. Empty when there are no errors, which lets
// ShowADOErrors show nothing.
std::string ADOErrorsText(const Connection& cn) {
    const auto& errors = cn.Errors();
    if (errors.empty()) return {};
    std::string msg;
    for (const auto& e : errors) {
        msg += "錯誤代號: " + std::to_string(e.number) + "\n";
        msg += "   說明: " + e.description + "\n";
        msg += "   來源: " + e.source + "\n";
        msg += "   SQL State: " + e.sqlState + "\n";
        msg += "   Native Error: " + std::to_string(e.nativeError) + "\n";
    }
    msg += "\n\n    ADO Error Count: " + std::to_string(errors.size());
    return msg;
}

void ShowADOErrors(const Connection& cn) {
    // A failure while building or showing the text is ignored rather than raised.
    BestEffort("ShowADOErrors", [&] {
        const std::string text = ADOErrorsText(cn);
        if (text.empty()) return;
        Ui().ShowWarningBox(text, kProgramTitle, BoxIcon::Critical);
    });
}

}  // namespace vorlund
