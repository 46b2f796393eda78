// The command-line modes, run as the real executable on a throwaway program folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/pg_restore.h"
#include "entry/secret_setting.h"
#include "jobs/alerts.h"
#include "offsite/offsite_settings.h"
#include "platform/platform.h"
#include "support/build_paths.h"
#include "support/lock_holder.h"
#include "support/loopback.h"
#include "support/pg_cluster.h"
#include "support/program_folder.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/test_settings.h"
#include "util/process.h"
#include "util/settings_store.h"

namespace vorlund {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

struct Result {
    int status;
    std::string out;
};

// Runs the program with the arguments (already quoted for /bin/sh by the test), stdin from
// `input`, stderr folded into the output; in the folder `cwd` when one is given.
Result RunVorlund(const std::string& args, const std::string& input = "",
                  const std::string& cwd = "") {
    std::string cmd = (cwd.empty() ? "" : "cd '" + cwd + "' && ") + "printf '%s' '" + input +
                      "' | " + std::string(VORLUND_EXECUTABLE) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = pclose(p);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

class CliModesTest : public ::testing::Test {
  protected:
    std::string Home() { return "--home " + dir.Str(); }
    test::TempDir dir;
};

// A windowed start is handed to the window program beside the executable, with the same
// arguments; the command-line modes never are. The window program here is a test fake that
// prints what it was given, beside a copy of the real executable.
TEST_F(CliModesTest, FakeWindowProgramTakesOverOnlyAWindowedStart) {
    const std::string bin = dir.File("bin");
    fs::create_directories(bin);
    fs::copy_file(VORLUND_EXECUTABLE, bin + "/vorlund");
    test::WriteBytes(bin + "/vorlund-window", "#!/bin/sh\necho \"window: $0 $*\"\n");
    fs::permissions(bin + "/vorlund-window", fs::perms::owner_all);
    const std::string home = dir.File("home");
    fs::create_directories(home);
    auto run = [&](const std::string& args) {
        const std::string cmd =
            "DISPLAY=:97 '" + bin + "/vorlund' --home '" + home + "' " + args + " </dev/null 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        const int st = pclose(p);
        return std::make_pair(WIFEXITED(st) ? WEXITSTATUS(st) : -1, out);
    };
    const auto windowed = run("");
    EXPECT_EQ(windowed.first, 0) << windowed.second;
    EXPECT_THAT(windowed.second, HasSubstr("window: " + bin + "/vorlund-window --home " + home));
    const auto listed = run("--list");
    EXPECT_EQ(listed.first, 0) << listed.second;
    EXPECT_THAT(listed.second, Not(HasSubstr("window:")));
}

TEST_F(CliModesTest, AddListDeleteRoundTripWithoutShowingThePassword) {
    auto r =
        RunVorlund(Home() + " --add PGSQL shop --login ops --password-stdin --force", "Pa55word\n");
    EXPECT_EQ(r.status, 0) << r.out;
    r = RunVorlund(Home() + " --list");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "PGSQL\tshop\tops\n");
    EXPECT_THAT(test::ReadBytes(dir.File("DBBakList.txt")), Not(HasSubstr("Pa55word")));
    // PostgreSQL names are case-sensitive: "SHOP" is another database, not this entry.
    EXPECT_EQ(RunVorlund(Home() + " --delete PGSQL SHOP").status, 1);
    r = RunVorlund(Home() + " --delete PGSQL shop");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(RunVorlund(Home() + " --list").out, "");
}

TEST_F(CliModesTest, RunNowFailsForAnEntryWithoutACompletedBackup) {
    RunVorlund(Home() + " --add XYZ odd");  // refused: unknown type
    // An entry whose type no engine serves is written straight into the list file.
    test::WriteBytes(dir.File("DBBakList.txt"), "ORACLE,odd,,\r\n");
    WriteINI(platform::DefaultEnv(), dir.File("vorlund.INI"), "Param", "BackupPath",
             dir.File("bak"));
    std::filesystem::create_directories(dir.File("bak"));
    auto r = RunVorlund(Home() + " --run-now");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_THAT(r.out, HasSubstr("not backed up: ORACLE odd"));
}

TEST_F(CliModesTest, RunNowWithAnEmptyListSucceedsAndLogsTheStart) {
    WriteINI(platform::DefaultEnv(), dir.File("vorlund.INI"), "Param", "BackupPath",
             dir.File("bak"));
    std::filesystem::create_directories(dir.File("bak"));
    auto r = RunVorlund(Home() + " --run-now");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_THAT(test::ReadBytes(dir.File("vorlund.LOG")), HasSubstr("=> Start Backup...\r\n"));
}

// The real window program, the service and the list commands share one program folder: the
// window reads "vorlund.INI" (it makes the day folder in that file's "BackupPath"), writes
// "vorlund.LOG", and holds the one lock, so that --headless, --add and --run-now started beside
// it leave with status 3 and touch nothing.
TEST_F(CliModesTest, WindowProgramSharesTheProgramFilesAndTheLock) {
    const fs::path window = fs::path(VORLUND_EXECUTABLE).parent_path() / "vorlund-window";
    ASSERT_TRUE(fs::is_regular_file(window)) << "the window program is not built: " << window;
    const std::string bak = dir.File("bak");
    fs::create_directories(bak);
    WriteINI(platform::DefaultEnv(), dir.File("vorlund.INI"), "Param", "BackupPath", bak);
    platform::ProcessSpec start;
    start.argv = {window.string(), "--home", dir.Str()};
    start.setEnv["QT_QPA_PLATFORM"] = "offscreen";
    start.stdoutFile = dir.File("window.out");
    start.mergeStderr = true;
    const platform::ProcessHandle shown = platform::StartProcess(start);
    ASSERT_TRUE(shown.Started());
    // The window makes today's day folder once it holds the lock and has read its settings.
    const bool up = test::WaitFor([&] { return !test::ProgramHome::DayFolder(bak).empty(); });

    std::vector<Result> beside;
    if (up) {
        for (const std::string mode : {"--headless", "--add MDB /nowhere/x.mdb", "--run-now"})
            beside.push_back(RunVorlund(Home() + " " + mode));
    }
    platform::StopProcess(shown, 5000);
    int code = 0;
    ASSERT_TRUE(platform::WaitFor(shown, -1, code));
    ASSERT_TRUE(up) << test::ReadBytes(dir.File("window.out"));
    for (const Result& r : beside) {
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_THAT(r.out, HasSubstr("another copy is running"));
    }
    EXPECT_FALSE(fs::exists(dir.File("DBBakList.txt")));  // --add changed nothing
    EXPECT_TRUE(fs::exists(dir.File("vorlund.LOG")));
    for (const auto& e : fs::directory_iterator(dir.Str()))
        EXPECT_EQ(e.path().filename().string().find("vorlund-window"), std::string::npos)
            << e.path();
}

struct SecretInputCase {
    const char* label;
    std::string input;  // standard input of the command
    int status;
    std::string stored;  // the clear secret the setting then holds; empty: none
};

// A command that stores a secret read from standard input, and how the program reads it back.
struct SecretCommand {
    const char* label;
    const char* args;
    const char* setting;
    std::string (*load)(const std::string& ini);
};

const SecretCommand kSecretCommands[] = {
    {"Smtp", " --set-smtp-password", "SmtpPassword",
     [](const std::string& ini) { return LoadAlertSettings(test::SettingsAt(ini)).smtpPassword; }},
    {"S3", " --set-secret s3", "S3Secret",
     [](const std::string& ini) {
         WriteINI(platform::DefaultEnv(), ini, "Param", "OffsiteTarget", "s3://bucket");
         return LoadOffsiteSettings(test::SettingsAt(ini)).s3.secret;
     }},
};

class SetSecret : public CliModesTest,
                  public ::testing::WithParamInterface<std::tuple<SecretCommand, SecretInputCase>> {
};

TEST_P(SetSecret, StoresTheFirstLineScrambledAndNeverShowsIt) {
    const auto& [command, c] = GetParam();
    const std::string ini = dir.File("vorlund.INI");
    WriteINI(platform::DefaultEnv(), ini, "Param", "SmtpServer", "mail.example.test");
    const auto r = RunVorlund(Home() + command.args, c.input);
    EXPECT_EQ(r.status, c.status) << r.out;
    const std::string stored = ReadINI(platform::DefaultEnv(), ini, "Param", command.setting);
    // Other settings stay as they were.
    EXPECT_EQ(ReadINI(platform::DefaultEnv(), ini, "Param", "SmtpServer"), "mail.example.test");
    if (c.stored.empty()) {
        EXPECT_EQ(stored, "");
        return;
    }
    EXPECT_EQ(UnscrambleSecret(test::CurrentSettings(), stored), c.stored);
    EXPECT_EQ(command.load(ini), c.stored);
    EXPECT_THAT(r.out, HasSubstr(std::string(command.setting) + " stored"));
    EXPECT_THAT(r.out, Not(HasSubstr(c.stored)));
    EXPECT_THAT(test::ReadBytes(ini), Not(HasSubstr(c.stored)));
    // The file now holds a secret: its owner alone may read it.
    EXPECT_EQ(fs::status(ini).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SetSecret,
    ::testing::Combine(
        ::testing::ValuesIn(kSecretCommands),
        ::testing::Values(SecretInputCase{"OneLine", "Sm7p-Secret!\n", 0, "Sm7p-Secret!"},
                          SecretInputCase{"WindowsLineEnd", "pw 2\r\n", 0, "pw 2"},
                          SecretInputCase{"OnlyTheFirstLine", "first\nsecond\n", 0, "first"},
                          SecretInputCase{"NoLineEnd", "tail", 0, "tail"},
                          SecretInputCase{"EmptyLine", "\n", 1, ""},
                          SecretInputCase{"NoInput", "", 1, ""})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).label) + std::get<1>(info.param).label;
    });

TEST_F(CliModesTest, SetSmtpPasswordFailsWhenTheSettingsCannotBeWritten) {
    // A folder where the settings file should be: nothing can be written there, even as root.
    fs::create_directory(dir.File("vorlund.INI"));
    const auto r = RunVorlund(Home() + " --set-smtp-password", "Sm7p-Secret!\n");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_THAT(r.out, Not(HasSubstr("Sm7p-Secret!")));
}

TEST_F(CliModesTest, UsageErrorsExitTwo) {
    EXPECT_EQ(RunVorlund("--bogus").status, 2);
    EXPECT_EQ(RunVorlund("--add PGSQL").status, 2);
    EXPECT_EQ(RunVorlund("--list --login x").status, 2);
    EXPECT_EQ(RunVorlund("--set-smtp-password --list").status, 2);
    EXPECT_EQ(RunVorlund("--set-smtp-password --login x").status, 2);
    EXPECT_EQ(RunVorlund(Home() + " --add ORACLE x").status, 2);
}

TEST_F(CliModesTest, RelativeAccessPathIsStoredAsTheCallersFile) {
    // The program works in its own folder; "sub/shop.mdb" there would be another file.
    test::TempDir caller;
    std::filesystem::create_directories(caller.File("sub"));
    test::WriteBytes(caller.File("sub/shop.mdb"), "x");
    auto r = RunVorlund(Home() + " --add MDB sub/../sub/shop.mdb", "", caller.Str());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(RunVorlund(Home() + " --list").out, "MDB\t" + caller.File("sub/shop.mdb") + "\t\n");
    // Another folder's file of that name would make the same backup file.
    test::WriteBytes(dir.File("shop.mdb"), "x");
    EXPECT_EQ(RunVorlund(Home() + " --add mdb shop.mdb", "", dir.Str()).status, 1);
    // Deleted by the name it was added with, from the same folder.
    EXPECT_EQ(RunVorlund(Home() + " --delete MDB sub/shop.mdb", "", caller.Str()).status, 0);
    EXPECT_EQ(RunVorlund(Home() + " --list").out, "");
}

TEST_F(CliModesTest, RestoreUsageAndMissingPartsAreRefusedBeforeAnythingRuns) {
    WriteINI(platform::DefaultEnv(), dir.File("vorlund.INI"), "PARAM", "PG_Dump",
             dir.File("nowhere/pg_dump"));
    test::WriteBytes(dir.File("x.backup"), "x");
    const std::string file = dir.File("x.backup");
    struct Case {
        std::string args;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {"--restore " + file, 2, "--restore needs --to DATABASE"},
        {"--restore", 2, "--restore needs a value"},
        {"--to shop", 2, "--to belongs to --restore or --offsite-get"},
        {"--restore " + file + " --to shop --login x", 2, "--login and --force belong to --add"},
        {"--restore " + file + " --to ''", 2, "未指定要還原的資料庫代號"},
        {"--restore " + file + " --to '   '", 2, "未指定要還原的資料庫代號"},
        {"--restore " + file + " --to shop --role ' '", 2, "--role needs a role name"},
        {"--restore " + dir.File("none.backup") + " --to shop", 1, "no such backup file"},
        {"--restore " + file + " --to shop", 1,
         "沒找到還原程式: " + dir.File("nowhere/pg_restore")},
    };
    for (const auto& c : cases) {
        const Result r = RunVorlund(Home() + " " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_THAT(r.out, HasSubstr(c.says)) << c.args;
    }
}

// A pg_restore that is there but cannot be started (no execute right) is named.
TEST_F(CliModesTest, RestoreProgramThatCannotStartIsNamed) {
    fs::create_directories(dir.File("tools"));
    WriteINI(platform::DefaultEnv(), dir.File("vorlund.INI"), "PARAM", "PG_Dump",
             dir.File("tools/pg_dump"));
    test::WriteBytes(dir.File("tools/pg_restore"), "#!/bin/sh\nexit 0\n");
    fs::permissions(dir.File("tools/pg_restore"), fs::perms::owner_read | fs::perms::owner_write);
    test::WriteBytes(dir.File("x.backup"), "x");
    const Result r = RunVorlund(Home() + " --restore " + dir.File("x.backup") + " --to shop");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_THAT(r.out,
                HasSubstr("pg_restore could not be started: " + dir.File("tools/pg_restore")));
}

class CliRestoreTest : public CliModesTest {
  protected:
    void SetUp() override {
        pg = &test::PgCluster::Shared();
        const std::string ini = dir.File("vorlund.INI");
        WriteINI(platform::DefaultEnv(), ini, "PARAM", "PG_Dump", pg->BinDir() + "/pg_dump");
        WriteINI(platform::DefaultEnv(), ini, "Param", "PGHost", pg->Host());
        WriteINI(platform::DefaultEnv(), ini, "Param", "PGPort", std::to_string(pg->Port()));
        pg->CreateDatabase("cli_src");
        pg->Psql(
            "CREATE TABLE items (id int, name text);"
            "INSERT INTO items VALUES (1, 'one'), (2, 'two'), (3, 'three');",
            "cli_src");
        pg->CreateDatabase("cli_dst");
        // The backup file, made by pg_dump in custom format as the daily run makes it.
        platform::ProcessSpec dump;
        dump.argv = {pg->BinDir() + "/pg_dump",       "-F",     "c", "-f",
                     dir.File("dump/cli_src.backup"), "cli_src"};
        dump.setEnv = pg->ClientEnv();
        std::filesystem::create_directories(dir.File("dump"));
        ASSERT_EQ(ShellAndWait(platform::DefaultEnv(), dump), 0);
    }
    std::string Rows(const std::string& db) {
        return pg->Psql("SELECT string_agg(name, ',' ORDER BY id) FROM items", db);
    }
    test::PgCluster* pg = nullptr;
};

TEST_F(CliRestoreTest, RestoresAnotherDatabasesBackupIntoTheOneNamedWithTo) {
    // Relative to the caller's folder, as typed in a shell.
    const Result r = RunVorlund(Home() + " --restore cli_src.backup --to cli_dst --role " +
                                    pg->User() + " --password-stdin",
                                pg->Password() + "\n", dir.File("dump"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Rows("cli_dst"), "one,two,three\n");
    // pg_restore's own progress reaches the terminal.
    EXPECT_THAT(r.out, HasSubstr("pg_restore: "));
    EXPECT_THAT(r.out, Not(HasSubstr(pg->Password())));
}

TEST_F(CliRestoreTest, TheRoleDefaultsToTheSettingAndAWrongPasswordFails) {
    const std::string restore =
        Home() + " --restore " + dir.File("dump/cli_src.backup") + " --to cli_dst --password-stdin";
    // The setting names the role when --role is not given; no such role here by default.
    Result r = RunVorlund(restore, pg->Password() + "\n");
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_THAT(r.out, HasSubstr("BDGJ"));

    WriteINI(platform::DefaultEnv(), dir.File("vorlund.INI"), "Param", "RestoreRole", pg->User());
    r = RunVorlund(restore, "not-the-password\n");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_THAT(r.out, HasSubstr("password authentication failed"));
    EXPECT_EQ(pg->Psql("SELECT count(*) FROM pg_tables WHERE tablename = 'items'", "cli_dst"),
              "0\n");

    r = RunVorlund(restore, pg->Password() + "\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Rows("cli_dst"), "one,two,three\n");
}

// "RestoreJobs" reaches pg_restore where the archive allows several jobs (a custom-format file,
// a directory); a tar or plain archive is restored as before, with one.
TEST_F(CliRestoreTest, SeveralJobsWhereTheArchiveAllowsThem) {
    WriteINI(platform::DefaultEnv(), dir.File("vorlund.INI"), "Param", "RestoreJobs", "2");
    struct Case {
        const char* format;
        bool severalJobs;
    } cases[] = {{"c", true}, {"d", true}, {"t", false}, {"p", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("pg_dump -F ") + c.format);
        const std::string archive = dir.File(std::string("dump/format_") + c.format);
        platform::ProcessSpec dump;
        dump.argv = {pg->BinDir() + "/pg_dump", "-F", c.format, "-f", archive, "cli_src"};
        dump.setEnv = pg->ClientEnv();
        ASSERT_EQ(ShellAndWait(platform::DefaultEnv(), dump), 0);
        EXPECT_EQ(ArchiveAllowsJobs(archive), c.severalJobs);
        if (std::string(c.format) == "p") continue;  // plain SQL is psql's, not pg_restore's
        pg->CreateDatabase("cli_dst");
        const Result r = RunVorlund(Home() + " --restore " + archive + " --to cli_dst --role " +
                                        pg->User() + " --password-stdin",
                                    pg->Password() + "\n");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(Rows("cli_dst"), "one,two,three\n");
        // Items are handed to worker processes only in a parallel restore.
        EXPECT_EQ(r.out.find("launching item") != std::string::npos, c.severalJobs) << r.out;
    }
    EXPECT_FALSE(ArchiveAllowsJobs(dir.File("dump/none")));
    test::WriteBytes(dir.File("dump/short"), "PGDMP");
    EXPECT_FALSE(ArchiveAllowsJobs(dir.File("dump/short")));
}

TEST_F(CliRestoreTest, RunsBesideACopyThatHoldsTheProgramFolder) {
    // The service keeps the folder's lock; a restore only reads the settings.
    test::WriteBytes(dir.File(".vorlund.lock"), "");
    test::LockHolderProcess service(dir.File(".vorlund.lock"), test::HeldLock::FlockExclusive);
    EXPECT_EQ(RunVorlund(Home() + " --list").status, 3);
    const Result r = RunVorlund(Home() + " --restore " + dir.File("dump/cli_src.backup") +
                                    " --to cli_dst --role " + pg->User() + " --password-stdin",
                                pg->Password() + "\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Rows("cli_dst"), "one,two,three\n");
}

// A server that accepts the connection and never answers: the restore ends once
// "PGConnectTimeout" has passed, with pg_restore's own reason, instead of waiting for ever
// (`timeout` only keeps a hanging program from holding up the tests).
TEST_F(CliRestoreTest, ServerThatNeverAnswersEndsTheRestoreAtTheConnectTimeout) {
    test::SilentListener silent;
    const std::string ini = dir.File("vorlund.INI");
    WriteINI(platform::DefaultEnv(), ini, "Param", "PGHost", "127.0.0.1");
    WriteINI(platform::DefaultEnv(), ini, "Param", "PGPort", std::to_string(silent.Port()));
    WriteINI(platform::DefaultEnv(), ini, "Param", "PGConnectTimeout", "2");
    const test::ProgramResult r =
        test::RunCapturing({"timeout", "120", VORLUND_EXECUTABLE, "--home", dir.Str(), "--restore",
                            dir.File("dump/cli_src.backup"), "--to", "cli_dst", "--password-stdin"},
                           dir.File("restore.out"));
    EXPECT_NE(r.status, 124) << "the restore was still waiting after 120 s";
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_THAT(r.out, HasSubstr("timeout expired"));
}

// SIGTERM while pg_restore runs (waiting on a server that never answers): the program stops
// it and ends; no pg_restore is left behind, with the password given on stdin (pg_restore in
// a process group of its own) or without (it stays in the program's group, where it may ask
// on the terminal).
class CliRestoreStopTest : public CliRestoreTest,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(CliRestoreStopTest, SigtermStopsPgRestore) {
    test::SilentListener silent;
    const std::string ini = dir.File("vorlund.INI");
    WriteINI(platform::DefaultEnv(), ini, "Param", "PGHost", "127.0.0.1");
    WriteINI(platform::DefaultEnv(), ini, "Param", "PGPort", std::to_string(silent.Port()));
    WriteINI(platform::DefaultEnv(), ini, "Param", "PGConnectTimeout", "120");
    const std::string script =
        // A pg_restore of this case's archive (other cases run beside this one), one line per
        // process.
        "home=\"$2\"\n"
        "seen() { for f in /proc/[0-9]*/cmdline; do tr '\\0' ' ' < \"$f\" 2>/dev/null; echo; done"
        " | grep '^[^ ]*pg_restore ' | grep -qF \"$home/dump/cli_src\"; }\n"
        "\"$1\" --home \"$2\" --restore \"$2/dump/cli_src.backup\" --to cli_dst $3 "
        "< /dev/null > \"$2/program.out\" 2>&1 &\n"
        "pid=$!\n"
        "i=0; until seen || [ $i -ge 100 ]; do sleep 0.1; i=$((i+1)); done\n"
        "seen && echo restore-started\n"
        "kill -TERM $pid\n"
        "wait $pid\n"
        "echo \"status=$?\"\n"
        "i=0; while seen && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done\n"
        "seen && echo restore-left-running\n";
    const test::ProgramResult r = test::RunCapturing(
        {"/bin/sh", "-c", script, "sh", VORLUND_EXECUTABLE, dir.Str(), GetParam()},
        dir.File("script.out"));
    const std::string program = test::ReadBytes(dir.File("program.out"));
    EXPECT_THAT(r.out, HasSubstr("restore-started")) << program;
    EXPECT_THAT(r.out, HasSubstr("status=1")) << program;
    EXPECT_THAT(r.out, Not(HasSubstr("restore-left-running")));
    EXPECT_THAT(program, HasSubstr("pg_restore stopped on request"));
}

INSTANTIATE_TEST_SUITE_P(Passwords, CliRestoreStopTest, ::testing::Values("--password-stdin", ""),
                         [](const auto& info) {
                             return std::string(*info.param ? "password_on_stdin" : "no_password");
                         });

}  // namespace
}  // namespace vorlund
