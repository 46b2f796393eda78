/*
 * Turns the settings file into the job parameters and keeps the two in step. InitParam reads each
 * key through the context's settings file. Numbers pass IntSetting's range check and blank texts
 * take a default, and onChanged is raised once at the end. The check-box handlers change one
 * field, save it as "Y"/"N" and raise onChanged, and InitParam calls them itself when a box turns
 * ticked.
 */
#include "shell_base/job_params.h"

#include <algorithm>
#include <string>

#include "platform/env.h"
#include "shell_base/error_log.h"
#include "shell_base/job_context.h"
#include "shell_base/run_log.h"
#include "util/path_helpers.h"
#include "util/settings_store.h"

namespace vorlund {

// Returns the first candidate driver file that exists, or the first candidate when none does, so
// the result is never empty.
std::string DefaultSqlDmoPath() {
    // SQL Server is reached through its ODBC driver on this system (FreeTDS by default).
    static const char* kCandidates[] = {
        "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so",
        "/usr/lib/aarch64-linux-gnu/odbc/libtdsodbc.so",
        "/usr/lib/odbc/libtdsodbc.so",
    };
    for (const char* c : kCandidates) {
        if (FileExists(c)) return c;
    }
    return kCandidates[0];
}

namespace {
// Only a set listener is called; each handler and InitParam end with this call.
void Changed(JobParams& params) {
    if (params.onChanged) params.onChanged();
}

// A whole number in [low, high] from a setting; `fallback` for a blank or unreadable one.
int IntSetting(const std::string& text, int fallback, int low, int high) {
    // Only plain digits pass, so "-5" or "1e3" give the fallback; nine digits at most keeps
    // std::stoi within int. Example: " 70000 " for a port trims to 70000, above 65535, so the
    // fallback comes back.
    const std::string t = TrimText(text);
    if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos)
        return fallback;
    const int value = std::stoi(t);
    return value < low || value > high ? fallback : value;
}

std::string FirstExistingPgDump(platform::Env& env) {
    for (const auto& candidate : env.PgDumpCandidates()) {
        if (FileExists(candidate)) return candidate;
    }
    return {};
}
}  // namespace

MssqlServerSettings ReadMssqlServerSettings(const SettingsFile& settings) {
    MssqlServerSettings server;
    // The host is trimmed and blank becomes the loopback; the port is range-checked, so "0" or
    // "70000" gives 1433.
    server.host = TrimText(settings.Read("Param", "MSSQLHost"));
    if (server.host.empty()) server.host = "127.0.0.1";
    server.port = IntSetting(settings.Read("Param", "MSSQLPort"), 1433, 1, 65535);
    server.driver = settings.Read("PARAM", "SQLDMO");
    if (server.driver.empty()) server.driver = DefaultSqlDmoPath();
    return server;
}

int ReadPgConnectTimeout(const SettingsFile& settings) {
    return IntSetting(settings.Read("Param", "PGConnectTimeout"), 30, 1, 3600);
}

// Only the next-start flag changes, not hideInTray, so the window keeps its current behaviour. The
// field is set before saving, so a failed save is reported in a box yet leaves the field changed
// and onChanged raised.
void SetHideInTray(JobParams& params, const SettingsFile& settings, bool ticked) {
    params.hideInTrayNextStart = ticked;
    TrapErrors("fmVorlund_chkHideInTray_Click", ErrorReport::Box,
               [&] { settings.Save("Param", "HideForm", ticked ? "Y" : "N"); });
    Changed(params);
}

void SetNoStoreDD(JobParams& params, const SettingsFile& settings, bool ticked) {
    params.skipBranchData = ticked;
    TrapErrors("chkNoStoreDD_Click", ErrorReport::Box,
               [&] { settings.Save("Param", "NoStoreDD", ticked ? "Y" : "N"); });
    Changed(params);
}

// Blank or all-space fields fall back to the same defaults InitParam uses.
std::string PgServerHost(const JobParams& params) {
    const std::string host = TrimText(params.pgHost);
    return host.empty() ? "localhost" : host;
}

std::string PgServerPort(const JobParams& params) {
    const std::string port = TrimText(params.pgPort);
    return port.empty() ? "5432" : port;
}

std::string MssqlBackupDir(const JobParams& params) {
    const std::string dir = TrimText(params.mssqlBackupDir);
    return dir.empty() ? platform::ProgramFolder() : dir;
}

// Example: " /a | /b || " gives {"/a", "/b"}.
std::vector<std::string> SplitSourceDirs(const std::string& setting) {
    return SplitTrimmed(setting, '|');
}

std::string DefaultBackupFolder(const JobParams& params) {
    return params.defaultBackupFolder.empty() ? platform::DefaultBackupFolder()
                                              : params.defaultBackupFolder;
}

// The whole load runs in one trapped block: a throw part-way leaves every later field as it was
// and is reported under "fmVorlund_InitParam".
void InitParam(const JobContext& ctx) {
    JobParams& params = ctx.params;
    const SettingsFile settings = ctx.Settings();
    TrapErrors("fmVorlund_InitParam", ErrorReport::Box, [&] {
        auto read = [&](const char* section, const char* key) {
            return settings.Read(section, key);
        };
        // Only "Y" in any case turns side jobs on; blank or anything else is off.
        params.sideJobsOn = UpperText(read("Param", "BackupLW")) == "Y";

        // Ticking a box that is clear runs its handler, which writes "Y"; clearing a box that
        // is already clear runs nothing.
        if (UpperText(read("Param", "HideForm")) == "N") {
            params.hideInTray = false;
            params.hideInTrayNextStart = false;
        } else {
            // Anything but "N", blank included, means hide; the handler saving "Y" runs only while
            // the stored-state flag is still false, e.g. on the first load of a blank "HideForm".
            params.hideInTray = true;
            if (!params.hideInTrayNextStart) SetHideInTray(params, settings, true);
        }
        if (UpperText(read("Param", "NoStoreDD")) == "N") {
            params.skipBranchData = false;
        } else if (!params.skipBranchData) {
            SetNoStoreDD(params, settings, true);
        }

        std::string backupTime = read("Param", "BackupTime");
        params.backupTime = TrimText(backupTime).empty() ? "05:00" : backupTime;
        ctx.log.WriteLog("BackupTime=" + params.backupTime);

        params.backupFolder = TrimText(read("Param", "BackupPath"));
        if (params.backupFolder.empty()) params.backupFolder = DefaultBackupFolder(params);

        params.secondBackupFolder = read("Param", "BackupPath2");

        params.logFolder = TrimText(read("Param", "LogPath"));
        if (params.logFolder.empty()) params.logFolder = ctx.env.ProgramFolder();

        params.pgDumpPath = read("PARAM", "PG_Dump");
        if (params.pgDumpPath.empty()) params.pgDumpPath = FirstExistingPgDump(ctx.env);

        // The SQL Server: this computer (the loopback address) on the default port unless
        // set otherwise.
        const MssqlServerSettings mssql = ReadMssqlServerSettings(settings);
        params.sqlServerDriver = mssql.driver;
        params.mssqlHost = mssql.host;
        params.mssqlPort = mssql.port;

        params.rebootTime = TrimText(read("Param", "RebootTime"));
        ctx.log.WriteLog("RebootTime=" + params.rebootTime);

        // The PostgreSQL server address (the classic program fixed it to localhost:5432).
        params.pgHost = TrimText(read("Param", "PGHost"));
        if (params.pgHost.empty()) params.pgHost = "localhost";
        params.pgPort = TrimText(read("Param", "PGPort"));
        if (params.pgPort.empty()) params.pgPort = "5432";
        params.backupGroup = TrimText(read("Param", "BackupGroup"));
        params.pgConnectTimeoutSeconds = ReadPgConnectTimeout(settings);
        // Minutes become milliseconds in long long through 60LL; the cap keeps the result within a
        // 32-bit int: 35791 × 60000 = 2147460000 < 2147483647, and the default 360 gives 21600000.
        params.backupTimeLimitMs =
            IntSetting(read("Param", "BackupTimeLimit"), 360, 1, 35791) * 60LL * 1000;
        params.mssqlBackupDir = TrimText(read("Param", "MSSQLBackupDir"));
        // 0 is allowed here (no limit), unlike BackupTimeLimit whose lowest value is 1.
        params.mssqlBackupTimeoutMinutes =
            IntSetting(read("Param", "MSSQLBackupTimeout"), 360, 0, 35791);
        // Verification stays on unless the value is "N" in any case; blank means on.
        params.verifyBackup = UpperText(TrimText(read("Param", "VerifyBackup"))) != "N";

        // The side jobs' settings; a site without them has the platform's defaults (the
        // product folders on Windows, nothing here).
        params.zuzaDozuServer = TrimText(read("Param", "ZuzaDozuServer"));
        params.zuzaDozuConnect = TrimText(read("Param", "ZuzaDozuConnect"));
        params.sourceRoot = TrimText(read("Param", "SourceRoot"));
        if (params.sourceRoot.empty()) params.sourceRoot = ctx.env.DefaultSourceRoot();
        params.sourceDirs = SplitSourceDirs(read("Param", "SourceDirs"));
        if (params.sourceDirs.empty()) params.sourceDirs = ctx.env.DefaultSourceDirs();
        params.overdueHours = IntSetting(read("Param", "OverdueHours"), 26, 1, 87600);
        params.shrinkAlertPercent = IntSetting(read("Param", "ShrinkAlertPercent"), 50, 0, 100);
        params.catchUp = UpperText(TrimText(read("Param", "CatchUp"))) != "N";
        params.drillDay = IntSetting(read("Param", "DrillDay"), 0, 0, 7);
        // An unusable prefix is kept as written: the drill refuses it with a reason.
        params.drillPrefix = TrimText(read("Param", "DrillPrefix"));
        if (params.drillPrefix.empty()) params.drillPrefix = "vorlund_drill_";
        params.restoreJobs = IntSetting(read("Param", "RestoreJobs"), ctx.env.CoreCount(), 1, 64);
        // Anything but a whole number from 1 is 1; a number past the cap is the cap.
        params.parallelBackups = std::min(
            IntSetting(read("Param", "ParallelBackups"), 1, 1, 999999999), kMaxParallelBackups);
    });
    // Raised after the trapped block, so it runs even when loading threw part-way.
    Changed(params);
}

}  // namespace vorlund
