// The job parameters: when the daily run starts, where backups go, where the database tools
// are and which optional jobs are on. Loaded once from the settings file; from then on this
// object is the working copy that the scheduler, the folder logic and the engines read and the
// settings commands change (together with the file).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vorlund {

struct JobContext;
class SettingsFile;

// The most entries backed up at the same time, whatever "ParallelBackups" says.
inline constexpr int kMaxParallelBackups = 64;

struct JobParams {
    bool sideJobsOn = false;           // "BackupLW" is "Y": hourly export and source copy on
    bool hideInTray = true;            // window goes to the tray when minimised
    bool hideInTrayNextStart = false;  // "HideForm" as stored now (in force at the next start)
    bool skipBranchData = false;       // "NoStoreDD": the head office leaves branch data out
    std::string backupTime;            // "HH:MM"; empty switches the daily run off
    std::string backupFolder;          // main backup folder
    std::string secondBackupFolder;    // optional second folder
    std::string logFolder;             // run-log folder
    std::string pgDumpPath;            // pg_dump program
    std::string sqlServerDriver;       // SQL Server client library ("SQLDMO")
    std::string rebootTime;            // "HH:MM"; empty: never
    std::string pgHost = "localhost";  // PostgreSQL server the engine and restore talk to
    std::string pgPort = "5432";
    // "PGConnectTimeout": seconds a PostgreSQL client program waits for its connection.
    int pgConnectTimeoutSeconds = 30;
    // "BackupTimeLimit" (minutes): how long one entry's backup program may run before it is
    // stopped, here in milliseconds.
    long long backupTimeLimitMs = 360LL * 60 * 1000;
    // "BackupGroup": a group that may read the backups (empty: owner only).
    std::string backupGroup;
    // "VerifyBackup": a new backup is read whole before it counts ("N": size check only).
    bool verifyBackup = true;
    // The SQL Server the engine talks to: "MSSQLHost" (this computer when blank) and
    // "MSSQLPort"; "MSSQLBackupDir", the folder the server writes its backup file into before
    // the program copies it to the day folder (the program folder when blank); and
    // "MSSQLBackupTimeout", how long a backup statement may run, in minutes (0: no limit).
    std::string mssqlHost = "127.0.0.1";
    int mssqlPort = 1433;
    std::string mssqlBackupDir;
    int mssqlBackupTimeoutMinutes = 360;
    // "OverdueHours": an entry without a verified backup for longer is reported.
    int overdueHours = 26;
    // "ShrinkAlertPercent": a verified backup smaller than this percentage of the entry's usual
    // size (the median of its last verified backups) is reported; 0: never.
    int shrinkAlertPercent = 50;
    // "CatchUp": a daily run missed today (program not running, clock jumped) is made up.
    bool catchUp = true;
    // "DrillDay": the weekday (1 Monday … 7 Sunday, as the day folders are numbered) on which
    // the restore drill follows the daily run; 0 (or empty, or anything else): never.
    int drillDay = 0;
    // "DrillPrefix": how the drill's scratch databases' names begin (default
    // "vorlund_drill_"); only databases with this prefix are ever created or dropped.
    std::string drillPrefix = "vorlund_drill_";
    // "RestoreJobs": how many jobs pg_restore runs at once for the command-line restore, the
    // drill and the window's restore, where the archive allows it (default: the processors).
    int restoreJobs = 1;
    // "ParallelBackups": how many list entries the daily run backs up at the same time (default
    // 1: one after another, in list order; at most kMaxParallelBackups).
    int parallelBackups = 1;
    // Where backups go when no backup folder is set; empty: the platform's default folder.
    std::string defaultBackupFolder;
    // The folder that stands in for a configured backup folder found missing by the last
    // check (an unmounted share); used only while that folder is still missing, never saved.
    std::string backupFolderThisRun;

    // The side jobs (on while sideJobsOn; a job whose settings are empty is not
    // configured and does nothing).
    std::string zuzaDozuServer;   // "ZuzaDozuServer": server of the customer-support database
    std::string zuzaDozuConnect;  // "ZuzaDozuConnect": when set, the whole connection string
    std::string sourceRoot;       // "SourceRoot": where the source copy puts its folders
    std::vector<std::string> sourceDirs;  // "SourceDirs": folders to copy, "|" between them

    // Called whenever a field changes through the routines below (the window refreshes).
    std::function<void()> onChanged;
};

// Windows locations of pg_dump tried when none is configured (kept for a Windows build).
inline constexpr const char* kWindowsPgDumpCandidates[] = {
    "C:\\PostgreSQL\\9.5\\bin\\pg_dump.exe",
    "D:\\PostgreSQL\\9.5\\bin\\pg_dump.exe",
    "C:\\Program Files\\PostgreSQL\\8.3\\bin\\pg_dump.exe",
};
// The default of "SQLDMO".
std::string DefaultSqlDmoPath();

// The SQL Server of settings file `settings`, as the backups and the check of new entries
// reach it: "MSSQLHost" (this computer, 127.0.0.1, when blank), "MSSQLPort" (1433 when blank
// or not a port) and the driver "SQLDMO" (DefaultSqlDmoPath when blank).
struct MssqlServerSettings {
    std::string host;
    int port = 1433;
    std::string driver;
};
MssqlServerSettings ReadMssqlServerSettings(const SettingsFile& settings);

// "PGConnectTimeout" of settings file `settings`: seconds (1 to 3600) a PostgreSQL client
// waits for its connection; 30 when blank or out of range.
int ReadPgConnectTimeout(const SettingsFile& settings);

// The PostgreSQL server of the parameters, "localhost" and "5432" when blank.
std::string PgServerHost(const JobParams& params);
std::string PgServerPort(const JobParams& params);

// The SQL Server folder the server writes into: "MSSQLBackupDir", or the program folder.
std::string MssqlBackupDir(const JobParams& params);

// The folders of a "SourceDirs" setting: split at "|", blanks around each removed, empty
// pieces dropped.
std::vector<std::string> SplitSourceDirs(const std::string& setting);

// The folder backups go to when none is set.
std::string DefaultBackupFolder(const JobParams& params);

// Loads every parameter with its default, writes back "HideForm"/"NoStoreDD" as "Y" when the
// box gets ticked, and logs "BackupTime=…" and "RebootTime=…". Errors: ErrLog
// "fmVorlund_InitParam". The parameters are the context's, read from its settings file.
void InitParam(const JobContext& ctx);

// The check-box handlers: store the box's state as "Y"/"N" in `settings`.
// "fmVorlund_chkHideInTray_Click"
void SetHideInTray(JobParams& params, const SettingsFile& settings, bool ticked);
// "chkNoStoreDD_Click"
void SetNoStoreDD(JobParams& params, const SettingsFile& settings, bool ticked);

}  // namespace vorlund
