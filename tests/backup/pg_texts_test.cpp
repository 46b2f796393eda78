// The command texts of the PostgreSQL backup and restore: the Windows batch texts byte for
// byte (blanks, CR LF), the argument vectors the POSIX scripts carry, and the names derived
// from the settings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "backup/pg_backup.h"
#include "backup/pg_restore.h"
#include "backup/script_text.h"
#include "shell_base/job_params.h"
#include "support/program_folder.h"
#include "support/scoped_env.h"
#include "support/test_settings.h"
#include "util/run_error.h"

namespace vorlund {
namespace {
using ::testing::ElementsAreArray;

// Builds a Windows dump request that leaves host and port unset, so the expected texts below show
// localhost and 5432. The database name goes into both the temp file name and the last argument.
PgDumpRequest WindowsRequest(const std::string& db, bool exclude) {
    PgDumpRequest r;
    r.pgDump = "C:\\PostgreSQL\\9.5\\bin\\pg_dump.exe";
    r.login = "BDGJ";
    r.tempFile = "C:\\Vorlund\\" + db + ".BAK";
    r.dbName = db;
    r.excludeBranchData = exclude;
    return r;
}

// The double blank after "-F c" is part of the expected text, and the line ends in CR LF. The
// login BDGJ has no blank or special character and stands unquoted, while the program, file and
// database are always in double quotes.
TEST(DoBackupBatTextTest, CommandLineWithoutExclusions) {
    EXPECT_EQ(DoBackupBatText(WindowsRequest("shop", false)),
              "\"C:\\PostgreSQL\\9.5\\bin\\pg_dump.exe\" -F c  -h localhost -p 5432 -U BDGJ -f "
              "\"C:\\Vorlund\\shop.BAK\" \"shop\"\r\n");
}

// With exclusion ticked, eight "-T table" pairs come in this fixed order. There are two blanks
// before "-T rpttimesum" and two before "-h", and these are expected as they stand.
TEST(DoBackupBatTextTest, CommandLineWithTheEightExclusions) {
    EXPECT_EQ(DoBackupBatText(WindowsRequest("ZEL01", true)),
              "\"C:\\PostgreSQL\\9.5\\bin\\pg_dump.exe\" -F c  -T ocheck -T prodrpt -T ordersum "
              "-T othersum -T paysum -T possum  -T rpttimesum -T xxaplog  -h localhost -p 5432 "
              "-U BDGJ -f \"C:\\Vorlund\\ZEL01.BAK\" \"ZEL01\"\r\n");
}

// In the batch line a "%" is doubled ("%x%" becomes "%%x%%") so cmd does not expand it, and "&" is
// harmless inside double quotes. A login holding "&" gains quotes that BDGJ never gets. The port
// set here replaces the default 5432.
TEST(DoBackupBatTextTest, ValuesThatCouldExtendTheCommandStayInsideQuotes) {
    PgDumpRequest r = WindowsRequest("a&b %x%", false);
    r.login = "ops&del";
    r.port = "6543";
    EXPECT_EQ(PgDumpBatCommandLine(r),
              "\"C:\\PostgreSQL\\9.5\\bin\\pg_dump.exe\" -F c  -h localhost -p 6543 -U "
              "\"ops&del\" -f \"C:\\Vorlund\\a&b %%x%%.BAK\" \"a&b %%x%%\"");
    // A double quote cannot be held inside a double-quoted batch argument, so the command line is
    // refused with RunError rather than produced.
    r.dbName = "say \"hi\"";
    EXPECT_THROW(PgDumpBatCommandLine(r), RunError);
}

// The POSIX vector keeps the same option order as the batch text. It adds "--no-password" after
// the login and passes the database last as a libpq connection value, not as a bare name.
TEST(PgDumpArgsTest, ExclusionsInOrderAndTheDatabaseAfterTheOptions) {
    PgDumpRequest r;
    r.pgDump = "/usr/bin/pg_dump";
    r.host = "db.local";
    r.port = "6000";
    r.login = "ops";
    r.tempFile = "/opt/v/ZEL.BAK";
    r.dbName = "ZEL";
    r.excludeBranchData = true;
    EXPECT_THAT(PgDumpArgs(r), ElementsAreArray<std::string>({"/usr/bin/pg_dump",
                                                              "-F",
                                                              "c",
                                                              "-T",
                                                              "ocheck",
                                                              "-T",
                                                              "prodrpt",
                                                              "-T",
                                                              "ordersum",
                                                              "-T",
                                                              "othersum",
                                                              "-T",
                                                              "paysum",
                                                              "-T",
                                                              "possum",
                                                              "-T",
                                                              "rpttimesum",
                                                              "-T",
                                                              "xxaplog",
                                                              "-h",
                                                              "db.local",
                                                              "-p",
                                                              "6000",
                                                              "-U",
                                                              "ops",
                                                              "--no-password",
                                                              "-f",
                                                              "/opt/v/ZEL.BAK",
                                                              "--dbname=dbname='ZEL'"}));
    // Worked count: the full vector has 29 entries, and dropping the eight "-T" pairs (16 entries)
    // leaves 13.
    r.excludeBranchData = false;
    EXPECT_EQ(PgDumpArgs(r).size(), 13u);
}

// Each word is wrapped in single quotes, and a quote inside a word becomes '\'' (close, escaped
// quote, reopen), so o'neil becomes 'o'\''neil'. The dbname='x' value goes through the same rule.
// The text carries no password, only "--no-password".
TEST(DoBackupShTextTest, OneExecLineWithoutThePassword) {
    PgDumpRequest r;
    r.pgDump = "/usr/bin/pg_dump";
    r.login = "o'neil";
    r.tempFile = "/opt/v/x.BAK";
    r.dbName = "x";
    EXPECT_EQ(DoBackupShText(r),
              "#!/bin/sh\nexec '/usr/bin/pg_dump' '-F' 'c' '-h' 'localhost' '-p' '5432' '-U' "
              "'o'\\''neil' '--no-password' '-f' '/opt/v/x.BAK' '--dbname=dbname='\\''x'\\'''\n");
}

// A name that holds "=" or begins with "-" stays a database name for libpq.
TEST(PgDbNameArgTest, NamesBecomeQuotedConnectionValues) {
    // The name is wrapped as dbname='...' with each quote and backslash inside escaped by a
    // backslash. For example, it's becomes dbname='it\'s' and back\slash becomes
    // dbname='back\\slash'.
    const std::pair<std::string, std::string> cases[] = {
        {"shop", "dbname='shop'"},
        {"dbname=shop", "dbname='dbname=shop'"},
        {"host=127.0.0.1 port=1 dbname=x", "dbname='host=127.0.0.1 port=1 dbname=x'"},
        {"it's", "dbname='it\\'s'"},
        {"back\\slash", "dbname='back\\\\slash'"},
        {"-x", "dbname='-x'"},
    };
    // The name is streamed after a failed check so the report shows which case broke.
    for (const auto& [name, arg] : cases) EXPECT_EQ(PgDbNameArg(name), arg) << name;
}

// The cases pin the rule: the option must be ticked and the name must begin with ZEL in any letter
// case. Thus "xzel" (ZEL not at the start), "ZE" (too short), "" and an unticked "ZEL" all give
// false.
TEST(ExcludesBranchDataTest, OnlyHeadOfficeNamesWithTheOptionTicked) {
    struct Case {
        std::string name;
        bool ticked;
        bool excluded;
    };
    const Case cases[] = {
        {"zel01", true, true}, {"ZEL", true, true},   {"Zel_hq", true, true}, {"shop", true, false},
        {"ZEL", false, false}, {"xzel", true, false}, {"ZE", true, false},    {"", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExcludesBranchData(c.name, c.ticked), c.excluded) << c.name << " " << c.ticked;
    }
}

// Like the dump helper, this leaves host and port unset, so the restore text shows localhost and
// 5432.
RestoreRequest WindowsRestore(const std::string& db, const std::string& file) {
    RestoreRequest r;
    r.restoreProgram = "C:\\PostgreSQL\\9.5\\bin\\pg_restore.exe";
    r.backupFile = file;
    r.targetDb = db;
    r.role = "BDGJ";
    return r;
}

// Expected text: a start echo, the pg_restore line with "-c --if-exists -v" and two blanks before
// "-U", an end echo, a pause, then an empty line. Every line ends in CR LF, and the echo and pause
// lines keep a blank before it.
TEST(RestoreBatTextTest, FourLinesAndAnEmptyOneWithTargetAndFileQuoted) {
    EXPECT_EQ(RestoreBatText(WindowsRestore("ZEL", "E:\\Bak\\3\\ZEL_OLD.backup")),
              "@echo Start: %date% %time% \r\n"
              "\"C:\\PostgreSQL\\9.5\\bin\\pg_restore.exe\" -c --if-exists -v -h localhost -p "
              "5432  -U BDGJ -d \"ZEL\" \"E:\\Bak\\3\\ZEL_OLD.backup\"\r\n"
              "@echo   End: %date% %time% \r\n"
              "pause \r\n"
              "\r\n");
}

// Only the target-and-file part is checked. Blanks, "&" and "*" stay inside their own double
// quotes, so cmd sees two whole arguments.
TEST(RestoreBatTextTest, ABlankOrAmpersandDoesNotSplitTheCommand) {
    const std::string text = RestoreBatText(WindowsRestore("my db & del *", "E:\\My Bak\\x.bak"));
    EXPECT_NE(text.find("-d \"my db & del *\" \"E:\\My Bak\\x.bak\"\r\n"), std::string::npos)
        << text;
}

// The file name of the configured pg_dump is swapped for pg_restore in the same folder, keeping
// ".exe" and the backslash separator on Windows. An empty path yields "/pg_restore".
TEST(RestoreProgramPathTest, BesideTheConfiguredPgDump) {
    struct Case {
        std::string pgDump;
        std::string restore;
    };
    const Case cases[] = {
        {"C:\\PostgreSQL\\9.5\\bin\\pg_dump.exe", "C:\\PostgreSQL\\9.5\\bin\\pg_restore.exe"},
        {"/usr/lib/postgresql/15/bin/pg_dump", "/usr/lib/postgresql/15/bin/pg_restore"},
        {"/usr/bin/pg_dump", "/usr/bin/pg_restore"},
        {"", "/pg_restore"},
    };
    for (const auto& c : cases) EXPECT_EQ(RestoreProgramPath(c.pgDump), c.restore) << c.pgDump;
}

// The target is taken from the last component after either separator, with the extension dropped.
// A name without an extension is kept whole.
TEST(ProposedRestoreTargetTest, FileNameWithoutFolderAndExtension) {
    EXPECT_EQ(ProposedRestoreTarget("E:\\Bak\\3\\ZEL_OLD.backup"), "ZEL_OLD");
    EXPECT_EQ(ProposedRestoreTarget("/var/backups/vorlund/3/shop.backup"), "shop");
    EXPECT_EQ(ProposedRestoreTarget("/x/NOEXT"), "NOEXT");
}

// Before the RestoreRole setting exists, the role from the test settings is BDGJ. After SetParam,
// MakeRestoreRequest reads role, host and port from the settings and derives the restore program
// from pgDumpPath.
TEST(RestoreRequestTest, RoleAndServerComeFromTheSettings) {
    test::ProgramFolder home;
    home.params.pgDumpPath = "/usr/lib/postgresql/15/bin/pg_dump";
    EXPECT_EQ(RestoreRole(test::CurrentSettings()), "BDGJ");
    home.SetParam("RestoreRole", "restorer");
    home.params.pgHost = "10.0.0.5";
    home.params.pgPort = "6432";
    const RestoreRequest r = MakeRestoreRequest(home.Context(), "/b/x.backup", "x");
    EXPECT_EQ(r.role, "restorer");
    EXPECT_EQ(r.host, "10.0.0.5");
    EXPECT_EQ(r.port, "6432");
    EXPECT_EQ(r.restoreProgram, "/usr/lib/postgresql/15/bin/pg_restore");
    EXPECT_EQ(RestoreCommandLine(r),
              "'/usr/lib/postgresql/15/bin/pg_restore' '-c' '--if-exists' '-v' '-h' '10.0.0.5' "
              "'-p' '6432' '-U' 'restorer' '-d' 'dbname='\\''x'\\''' '/b/x.backup'");
}

// WithPassword may be called again on the same plan. The script path does not follow the target
// "x", and the terminal runs /bin/sh on that script.
TEST(RestorePlanTest, ThePasswordOnlyEverReachesTheEnvironment) {
    test::ProgramFolder home;
    home.params.pgDumpPath = "/usr/bin/pg_dump";
    RestorePlan plan = BuildRestoreScript(home.Context(), "/b/x.backup", "x");
    WithPassword(plan, "S3cret-Pw");
    EXPECT_EQ(plan.run.setEnv.at("PGPASSWORD"), "S3cret-Pw");
    EXPECT_EQ(plan.scriptText.find("S3cret-Pw"), std::string::npos);
    EXPECT_EQ(plan.windowsBatText.find("S3cret-Pw"), std::string::npos);
    for (const auto& a : plan.run.argv) EXPECT_EQ(a.find("S3cret-Pw"), std::string::npos);
    EXPECT_EQ(plan.scriptPath, home.Path() + "/restoreZEL.sh");
    EXPECT_THAT(plan.run.argv, ElementsAreArray<std::string>({"/bin/sh", plan.scriptPath}));

    // An empty password removes PGPASSWORD from setEnv and lists it in unsetEnv, so an inherited
    // value is not passed on either.
    WithPassword(plan, "");
    EXPECT_EQ(plan.run.setEnv.count("PGPASSWORD"), 0u);
    EXPECT_THAT(plan.run.unsetEnv, ::testing::Contains("PGPASSWORD"));
}

// Only empty or whitespace-only targets are refused. " zel " is accepted and kept with its blanks,
// as the targetDb comparison shows.
TEST(RestoreTargetTest, EmptyOrBlankTargetsAreRefusedBeforeAnyRequestIsMade) {
    struct Case {
        const char* target;
        bool valid;
    };
    const Case cases[] = {{"", false},   {"   ", false},  {"\t \n", false},
                          {"ZEL", true}, {" zel ", true}, {"my db", true}};
    test::ProgramFolder home;
    home.params.pgDumpPath = "/usr/bin/pg_dump";
    for (const auto& c : cases) {
        // The target is traced in quotes so that blank targets can be told apart in failure
        // output.
        SCOPED_TRACE(std::string("'") + c.target + "'");
        EXPECT_EQ(ValidRestoreTarget(c.target), c.valid);
        if (c.valid) {
            EXPECT_EQ(MakeRestoreRequest(home.Context(), "/b/x.backup", c.target).targetDb,
                      c.target);
        } else {
            // Nothing can build a request that would restore into the role's own database.
            EXPECT_THROW(MakeRestoreRequest(home.Context(), "/b/x.backup", c.target), RunError);
            EXPECT_THROW(BuildRestoreScript(home.Context(), "/b/x.backup", c.target), RunError);
        }
    }
}

// With a password, "--no-password" comes right after "-U BDGJ", and the target becomes
// dbname='shop'. localhost, 5432 and BDGJ all come from the test settings.
TEST(RestoreProcessTest, RunsPgRestoreItselfWithThePasswordOnlyInItsEnvironment) {
    test::ProgramFolder home;
    home.params.pgDumpPath = "/usr/lib/postgresql/15/bin/pg_dump";
    const RestoreRequest r = MakeRestoreRequest(home.Context(), "/b/x.backup", "shop");

    const platform::ProcessSpec given = RestoreProcess(r, std::string("S3cret-Pw"));
    EXPECT_THAT(given.argv, ElementsAreArray<std::string>(
                                {"/usr/lib/postgresql/15/bin/pg_restore", "-c", "--if-exists", "-v",
                                 "-h", "localhost", "-p", "5432", "-U", "BDGJ", "--no-password",
                                 "-d", "dbname='shop'", "/b/x.backup"}));
    EXPECT_EQ(given.setEnv.at("PGPASSWORD"), "S3cret-Pw");
    // Output stays on this terminal.
    EXPECT_TRUE(given.stdoutFile.empty());
    EXPECT_TRUE(given.stderrFile.empty());

    // Without a password pg_restore may ask for one; a PGPASSWORD of ours is not its answer.
    const platform::ProcessSpec asked = RestoreProcess(r, std::nullopt);
    // RestoreCommandLine is the shell-quoted RestoreArgv, as the last check asserts. The expected
    // command line in RestoreRequestTest therefore shows this argv carries no "--no-password",
    // unlike the one given a password.
    EXPECT_EQ(asked.argv, RestoreArgv(r));
    EXPECT_EQ(asked.setEnv.count("PGPASSWORD"), 0u);
    EXPECT_THAT(asked.unsetEnv, ::testing::Contains("PGPASSWORD"));
    EXPECT_EQ(RestoreCommandLine(r), ShellCommandLine(RestoreArgv(r)));
}

// SetUp gives every test a pg_dump path, which BuildRestoreScript needs to derive pg_restore.
class RestoreScriptFileTest : public ::testing::Test {
  protected:
    void SetUp() override { home.params.pgDumpPath = "/usr/bin/pg_dump"; }
    // A terminal program in a PATH of its own that does nothing: none with a display can run
    // here. It is `true` itself, so nothing of it is left running in the test's folder.
    void FakeTerminalOnPath() {
        const std::string bin = home.File("bin");
        std::filesystem::create_directories(bin);
        // "true" is looked up before PATH is replaced, because the new PATH begins with this
        // still-empty bin folder.
        std::filesystem::create_symlink(platform::FindInPath("true"), bin + "/x-terminal-emulator");
        path.emplace("PATH", bin + ":/usr/bin:/bin");
    }
    test::ProgramFolder home;
    // The optional is filled only by tests that call FakeTerminalOnPath. Being declared after
    // home, it is destroyed before home.
    std::optional<test::ScopedEnv> path;
};

// The folder blocks the write, the error log names WriteTEXT, and the run that follows returns
// false.
TEST_F(RestoreScriptFileTest, AScriptThatCannotBeWrittenIsReportedAndNeverStarted) {
    FakeTerminalOnPath();
    const RestorePlan plan = BuildRestoreScript(home.Context(), "/b/x.backup", "shop");
    // A folder in the script's place, holding what an earlier restore left.
    std::filesystem::create_directories(plan.scriptPath + "/old");
    EXPECT_FALSE(WriteRestoreScript(platform::DefaultEnv(), plan));
    EXPECT_THAT(home.ErrText(), ::testing::HasSubstr("WriteTEXT"));
    EXPECT_FALSE(RunRestoreInTerminal(platform::DefaultEnv(), plan));
}

// Both plans are for shop, and only the older one is written first. The run is refused with
// kRestoreErrLabel in the error log until the plan's own script is written, after which the fake
// terminal run succeeds.
TEST_F(RestoreScriptFileTest, TheTerminalRunsOnlyTheScriptJustWritten) {
    FakeTerminalOnPath();
    const RestorePlan older = BuildRestoreScript(home.Context(), "/b/old.backup", "shop");
    const RestorePlan plan = BuildRestoreScript(home.Context(), "/b/x.backup", "shop");
    ASSERT_TRUE(WriteRestoreScript(platform::DefaultEnv(), older));
    // The file on disk is another restore's: starting it would restore the wrong backup.
    EXPECT_FALSE(RunRestoreInTerminal(platform::DefaultEnv(), plan));
    EXPECT_THAT(home.ErrText(), ::testing::HasSubstr(kRestoreErrLabel));
    ASSERT_TRUE(WriteRestoreScript(platform::DefaultEnv(), plan));
    EXPECT_TRUE(RunRestoreInTerminal(platform::DefaultEnv(), plan));
}

}  // namespace
}  // namespace vorlund
