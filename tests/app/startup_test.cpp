/*
 * Tests the program's start-up. InitGlobal sets the process-wide settings, run-log and error-log
 * paths and makes the program folder current. It deletes a log over 1024000 bytes, then loads the
 * [Param] settings, using a default for each missing or empty key. StartUp, which Main uses, takes
 * a per-folder instance lock and makes an owner-only LOG folder before loading anything. Each test
 * runs in a throwaway "home" folder set as the program folder, and the fixture's scope objects
 * restore the globals afterwards. Failures show up in the recording UI as one message box and a
 * beep.
 */
#include "app/startup.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "shell_base/globals.h"
#include "support/program_folder.h"
#include "support/recording_ui.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace vorlund {
namespace {
namespace fs = std::filesystem;
using test::ReadBytes;
using test::WriteBytes;

// InitGlobal changes the current folder and every process-wide value: the scope puts them all
// back.
class StartupTest : public ::testing::Test {
  protected:
    // The folder is made up front so InitGlobal can change into it even in tests that write no
    // file there.
    StartupTest() { fs::create_directories(home); }

    // This is the path InitGlobal derives when it is given "VORLUND.INI" and home.
    std::string Ini() const { return home + "/VORLUND.INI"; }
    // Both logs are named after the program and sit beside the settings file.
    std::string Log() const { return home + "/" + platform::ProgramName() + ".LOG"; }
    std::string Err() const { return home + "/" + platform::ProgramName() + ".ERR"; }
    // Main's start-up through the system's environment; the files it named in `startedFiles`.
    StartUpResult Start(platform::InstanceLock& lock) {
        // StartUp fills `startedFiles` with the files it names, so tests can inspect them.
        return StartUp(platform::DefaultEnv(), startedFiles, lock);
    }

    test::TempDir dir;
    test::RecordingUi ui;
    // Members initialise in declaration order, so `dir` exists before `home` is derived from it.
    // Because home is a subfolder, home/../DAT and home/../LOG stay inside the temporary folder.
    std::string home = dir.File("home");
    const test::ScopedEnv codePage{"VORLUND_CODEPAGE", std::string("UTF-8")};
    // This depends on `home`, so it must be declared after it. When it goes out of scope, the
    // program files before the test are restored.
    const test::ProgramFilesScope scope{test::FilesIn(home)};
    ProgramFiles startedFiles;
};

// ---- Paths -----------------------------------------------------------------------------------

TEST_F(StartupTest, GivenFolderHoldsSettingsAndBothLogs) {
    InitGlobal(platform::DefaultEnv(), "VORLUND.INI", home);
    EXPECT_EQ(gIniFile, Ini());
    EXPECT_EQ(gLogFile, Log());
    EXPECT_EQ(gErrFile, Err());
    EXPECT_EQ(fs::current_path(), fs::path(home));
}

// InitGlobal joins folder, "/" and name as they stand, so "home/" gives "home//VORLUND.INI". POSIX
// reads "//" as "/", which is why CustName is still loaded.
TEST_F(StartupTest, FolderEndingInSeparatorGivesDoubledSeparatorThatStillWorks) {
    WriteBytes(Ini(), "[PARAM]\r\nCustName=Shop\r\n");
    InitGlobal(platform::DefaultEnv(), "VORLUND.INI", home + "/");
    EXPECT_EQ(gIniFile, home + "//VORLUND.INI");
    EXPECT_EQ(gLogFile, home + "//" + platform::ProgramName() + ".LOG");
    EXPECT_EQ(gCustName, "Shop");
}

TEST_F(StartupTest, WithoutNameTheSettingsFileIsTheFamilyDefault) {
    InitGlobal(platform::DefaultEnv(), std::nullopt, home);
    EXPECT_EQ(gIniFile, home + "/DORERIV.INI");
}

// The family layout: settings in <program>/../DAT/, logs in <program>/../LOG/.
TEST_F(StartupTest, FrameworkLayoutWithoutFolder) {
    const std::string dat = dir.File("DAT");
    const std::string logs = dir.File("LOG");
    WriteBytes(dat + "/DORERIV.INI", "[Param]\r\nCustName=Family\r\n");
    // This is one byte over the limit, so the log in the family LOG folder must be deleted as
    // well.
    WriteBytes(logs + "/" + platform::ProgramName() + ".LOG", std::string(1024001, 'x'));
    InitGlobal(platform::DefaultEnv());
    EXPECT_EQ(gIniFile, home + "/../DAT/DORERIV.INI");
    EXPECT_EQ(gLogFile, home + "/../LOG/" + platform::ProgramName() + ".LOG");
    EXPECT_EQ(gErrFile, home + "/../LOG/" + platform::ProgramName() + ".ERR");
    EXPECT_EQ(gCustName, "Family");
    EXPECT_FALSE(fs::exists(logs + "/" + platform::ProgramName() + ".LOG"))
        << "the oversized log of the family layout was not trimmed";
}

// ---- Log trimming ----------------------------------------------------------------------------

struct TrimCase {
    // Selects the ERR file as the target; otherwise the LOG file is the target.
    bool errorLog;
    size_t size;
    bool deleted;
};

// Gives the parameters readable names such as "LOG 1024001" in gtest output.
void PrintTo(const TrimCase& c, std::ostream* os) {
    *os << (c.errorLog ? "ERR " : "LOG ") << c.size;
}

class LogTrimTest : public StartupTest, public ::testing::WithParamInterface<TrimCase> {};

// The limit at start-up is 1024000 bytes (1000 × 1024). A file of exactly that size stays
// untouched, and one byte more deletes it.
TEST_P(LogTrimTest, OnlyALogLargerThan1024000BytesIsDeleted) {
    const TrimCase& c = GetParam();
    const std::string target = c.errorLog ? Err() : Log();
    const std::string other = c.errorLog ? Log() : Err();
    WriteBytes(target, std::string(c.size, 'x'));
    // The other log is small so the test can show that only the oversized one is removed.
    WriteBytes(other, "small\r\n");
    InitGlobal(platform::DefaultEnv(), "VORLUND.INI", home);
    EXPECT_EQ(fs::exists(target), !c.deleted);
    if (!c.deleted) {
        EXPECT_EQ(fs::file_size(target), c.size);
    }
    EXPECT_EQ(ReadBytes(other), "small\r\n");
    EXPECT_TRUE(ui.boxes.empty());
}

// There is one case on each side of the boundary for each log. An empty log is kept.
INSTANTIATE_TEST_SUITE_P(Sizes, LogTrimTest,
                         ::testing::Values(TrimCase{false, 1024000, false},
                                           TrimCase{false, 1024001, true},
                                           TrimCase{true, 1024000, false},
                                           TrimCase{true, 1024001, true},
                                           TrimCase{false, 0, false}));

// The run log in the operator's "LogPath" folder grows as the program's own does and obeys the
// same rule at start-up.
TEST_F(StartupTest, RunLogInTheLogPathFolderIsTrimmedByTheSameRule) {
    const std::string logs = dir.File("logs");
    fs::create_directories(logs);
    // The section is written "[Param]" here and "[PARAM]" elsewhere; both are read.
    WriteBytes(Ini(), "[Param]\r\nLogPath=" + logs + "\r\n");
    const std::string runLog = logs + "/" + platform::ProgramName() + ".LOG";
    // The same file is rewritten on each pass: 1024000 bytes survives InitGlobal, and 1024001 is
    // deleted.
    for (const auto& [size, deleted] : {std::pair<size_t, bool>{1024000, false}, {1024001, true}}) {
        WriteBytes(runLog, std::string(size, 'x'));
        InitGlobal(platform::DefaultEnv(), "VORLUND.INI", home);
        EXPECT_EQ(fs::exists(runLog), !deleted) << size;
    }
    EXPECT_TRUE(ui.boxes.empty());
}

// Trimming only ever deletes; it never creates a log that was absent.
TEST_F(StartupTest, MissingLogsAreNoErrorAndAreNotCreated) {
    InitGlobal(platform::DefaultEnv(), "VORLUND.INI", home);
    EXPECT_FALSE(fs::exists(Log()));
    EXPECT_FALSE(fs::exists(Err()));
    EXPECT_TRUE(ui.boxes.empty());
}

// Called without a size, the limit is 100 KB: 102400 bytes is kept, and 102401 is deleted.
TEST_F(StartupTest, LimitRoutinesTakeTheirSizeInKilobytes) {
    ProgramFiles files = test::FilesIn(home);
    files.runLog = home + "/a.LOG";
    files.errorLog = home + "/a.ERR";
    WriteBytes(files.runLog, std::string(102400, 'x'));
    WriteBytes(files.errorLog, std::string(102401, 'x'));
    LimitLogFileSize(files);
    LimitErrFileSize(files);
    EXPECT_TRUE(fs::exists(files.runLog));
    EXPECT_FALSE(fs::exists(files.errorLog));
    // A log that is a folder cannot be measured as a file: left alone, nothing reported.
    files.runLog = home;
    // Here the size is 0. The path is a folder, so it has no file size to compare, and the folder
    // must survive.
    EXPECT_NO_THROW(LimitLogFileSize(files, 0));
    EXPECT_TRUE(fs::is_directory(home));
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_FALSE(fs::exists(gErrFile));  // no error-log entry either
}

// ---- Settings and their defaults -------------------------------------------------------------

TEST_F(StartupTest, NoSettingsFileGivesEveryDefault) {
    InitGlobal(platform::DefaultEnv(), "VORLUND.INI", home);
    EXPECT_EQ(gCustName, "");
    EXPECT_EQ(gCorpName, "");
    EXPECT_EQ(gCalendar, "YYYY/MM/DD");
    EXPECT_EQ(gDateSep, "/");
    EXPECT_EQ(gLogoFile, "");
    EXPECT_EQ(gPrintCheckLogo, "");
    // With no DefUserID, the user ID is the system user name cut to 20 characters.
    EXPECT_EQ(gUserID, LeftChars(GetUserNameText(platform::DefaultEnv()), 20));
    EXPECT_EQ(gAmtFmt, "#,##0");
    EXPECT_EQ(gCaptionFile, "");
    EXPECT_EQ(gDateQuote, "'");
    EXPECT_EQ(gComputerName, platform::ComputerName());
    EXPECT_FALSE(gComputerName.empty());
    EXPECT_FALSE(fs::exists(Ini())) << "reading the settings must not create the file";
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(StartupTest, EmptyKeysGiveDefaults) {
    // A key present with an empty value is treated like a missing key.
    WriteBytes(Ini(),
               "[PARAM]\r\nCalendar=\r\nDateSep=\r\nAmtFmt=\r\nPrintCheckLogo=\r\nDefUserID=\r\n");
    InitGlobal(platform::DefaultEnv(), "VORLUND.INI", home);
    EXPECT_EQ(gCalendar, "YYYY/MM/DD");
    EXPECT_EQ(gDateSep, "/");
    EXPECT_EQ(gAmtFmt, "#,##0");
    EXPECT_EQ(gPrintCheckLogo, "");
    EXPECT_EQ(gUserID, LeftChars(GetUserNameText(platform::DefaultEnv()), 20));
}

TEST_F(StartupTest, SetKeysAreTakenAsWritten) {
    WriteBytes(Ini(),
               "[Param]\r\n"
               "CustName=台北門市\r\n"
               "CorpName=Corp\r\n"
               "Calendar=CC/MM/DD\r\n"
               "DateSep=-\r\n"
               "LogoFile=logo.bmp\r\n"
               "PrintCheckLogo=check.bmp\r\n"
               "DefUserID=abcdefghijklmnopqrstuvwxy\r\n"
               "AmtFmt=0.00\r\n"
               "CaptionFile=cap.txt\r\n");
    InitGlobal(platform::DefaultEnv(), "VORLUND.INI", home);
    EXPECT_EQ(gCustName, "台北門市");
    EXPECT_EQ(gCorpName, "Corp");
    EXPECT_EQ(gCalendar, "CC/MM/DD");
    EXPECT_EQ(gDateSep, "-");
    EXPECT_EQ(gLogoFile, "logo.bmp");
    // PrintCheckLogo is resolved into home/../DAT, while LogoFile and CaptionFile stay as written.
    EXPECT_EQ(gPrintCheckLogo, home + "/../DAT/check.bmp");
    // The 20-character cut applies only to the user name fallback, not to a configured DefUserID.
    EXPECT_EQ(gUserID, "abcdefghijklmnopqrstuvwxy") << "a set DefUserID is taken whole";
    EXPECT_EQ(gAmtFmt, "0.00");
    EXPECT_EQ(gCaptionFile, "cap.txt");
}

TEST_F(StartupTest, SettingsOfAnotherSectionAreNotRead) {
    WriteBytes(Ini(), "[Other]\r\nCalendar=CC/MM/DD\r\n");
    InitGlobal(platform::DefaultEnv(), "VORLUND.INI", home);
    EXPECT_EQ(gCalendar, "YYYY/MM/DD");
}

// A 25-character user name needs a user that getpwuid does not know: the child switches to
// such a uid and names itself through USER. Root is needed to switch.
TEST_F(StartupTest, UserNameIsCutToTwentyCharacters) {
    // Only root may seteuid to an arbitrary uid.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as a user without a passwd entry";
    // The search climbs from a high uid until getpwuid finds no entry for it. This forces the user
    // name to come from USER.
    uid_t unknown = 3999999;
    while (::getpwuid(unknown) != nullptr) ++unknown;
    // The child's globals are its own, so its results return to the parent through this pipe.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Inside the child, _exit is used so gtest's state is not torn down twice. Exit code 2 means
    // seteuid failed, which fails the parent's status check.
    if (child == 0) {
        ::close(fds[0]);
        ::setenv("USER", "abcdefghijklmnopqrstuvwxy", 1);
        if (::seteuid(unknown) != 0) ::_exit(2);
        InitGlobal(platform::DefaultEnv(), "VORLUND.INI", home);
        const std::string out = GetUserNameText(platform::DefaultEnv()) + "|" + gUserID;
        (void)!::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    // The parent closed its write end, so read sees end-of-file once the child exits; without that
    // close, the loop would block.
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The expected text holds the user name whole, a "|", then gUserID cut to its first 20
    // characters.
    EXPECT_EQ(out, "abcdefghijklmnopqrstuvwxy|abcdefghijklmnopqrst");
}

struct LeftCase {
    // This is UTF-8 text; count is in characters, not bytes.
    std::string text;
    size_t count;
    std::string expected;
};

class LeftCharsTest : public ::testing::TestWithParam<LeftCase> {};

TEST_P(LeftCharsTest, CountsCharactersNotBytes) {
    EXPECT_EQ(LeftChars(GetParam().text, GetParam().count), GetParam().expected);
}

// "ab王" with a count of 3 keeps the three-byte 王 whole, and with a count of 2 drops it. The
// 21-character Chinese string keeps its first 20 characters.
INSTANTIATE_TEST_SUITE_P(Table, LeftCharsTest,
                         ::testing::Values(LeftCase{"abcdefghijklmnopqrstuvwxy", 20,
                                                    "abcdefghijklmnopqrst"},
                                           LeftCase{"short", 20, "short"}, LeftCase{"", 20, ""},
                                           LeftCase{"王小明王小明王小明王小明王小明王小明王小明",
                                                    20, "王小明王小明王小明王小明王小明王小明王小"},
                                           LeftCase{"ab王", 3, "ab王"}, LeftCase{"ab王", 2, "ab"}));

// ---- Failures ----------------------------------------------------------------------------------

TEST_F(StartupTest, FailureInsideInitGlobalIsLoggedAndLeavesTheRestUnset) {
    // The home folder is pointed at a missing folder, so InitGlobal fails part-way. The failure
    // gives one beep and one box naming InitGlobal, and settings after the failing step are left
    // empty.
    platform::SetHomeOverride(dir.File("no-such-folder"));
    InitGlobal(platform::DefaultEnv(), "VORLUND.INI", home);
    EXPECT_EQ(ui.beeps, 1);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(ui.boxes[0].find("處理程序: (InitGlobal)"), std::string::npos);
    EXPECT_EQ(gCalendar, "");
    EXPECT_EQ(gDateQuote, "");
}

// ---- Main's start-up ---------------------------------------------------------------------------

TEST_F(StartupTest, StartUpMakesTheLogFolderAndLoadsTheSettings) {
    // StartUp uses a settings file named after the program, in the program folder.
    WriteBytes(home + "/" + platform::ProgramName() + ".INI", "[PARAM]\r\nCustName=Shop\r\n");
    platform::InstanceLock lock;
    EXPECT_EQ(Start(lock), StartUpResult::Started);
    EXPECT_TRUE(lock.Held());
    EXPECT_TRUE(fs::is_directory(home + "/LOG"));
    EXPECT_EQ(gIniFile, home + "/" + platform::ProgramName() + ".INI");
    EXPECT_EQ(gCustName, "Shop");
    EXPECT_EQ(fs::current_path(), fs::path(home));
    EXPECT_TRUE(ui.boxes.empty());
    // The LOG folder stays empty: a clean start writes no log.
    EXPECT_TRUE(fs::is_empty(home + "/LOG"));
}

// The log folder is made owner-only even under a umask that takes nothing away.
TEST_F(StartupTest, LogFolderIsOwnerOnlyWhateverTheUmask) {
    // The umask is restored straight after Start, before any expectation, so later tests run under
    // the old mask. owner_all means mode 0700.
    const mode_t old = ::umask(0);
    platform::InstanceLock lock;
    const StartUpResult started = Start(lock);
    ::umask(old);
    EXPECT_EQ(started, StartUpResult::Started);
    EXPECT_EQ(fs::status(home + "/LOG").permissions(), fs::perms::owner_all);
}

// The lock is held per program folder.
TEST_F(StartupTest, SecondCopyInTheSameFolderIsRefusedSilently) {
    platform::InstanceLock first;
    ASSERT_EQ(Start(first), StartUpResult::Started);
    gCalendar.clear();
    platform::InstanceLock second;
    // The refused copy gives no box, beep, log or setting.
    EXPECT_EQ(Start(second), StartUpResult::AnotherCopyRuns);
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(gCalendar, "") << "the refused copy must not load anything";
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(ui.beeps, 0);
    EXPECT_FALSE(fs::exists(Err()));
    EXPECT_FALSE(fs::exists(Log()));

    // Another program folder is another copy's business.
    const std::string elsewhere = dir.File("elsewhere");
    fs::create_directories(elsewhere);
    // A different program folder has its own lock, so a third copy starts.
    platform::SetHomeOverride(elsewhere);
    platform::InstanceLock third;
    EXPECT_EQ(Start(third), StartUpResult::Started);

    // Once the first copy ends, the folder is free again.
    platform::SetHomeOverride(home);
    // Assigning an empty lock releases the first copy's hold. Then `second` can start in home.
    first = platform::InstanceLock();
    EXPECT_EQ(Start(second), StartUpResult::Started);
}

// A plain file named LOG stands where the folder should be: Main stops there with an entry.
TEST_F(StartupTest, LogFolderThatCannotBeMadeStopsMainWithAnEntry) {
    // A plain file named LOG blocks the folder, so StartUp returns Failed with a box naming
    // sub_Main. InitGlobal never runs, so gCalendar stays empty.
    WriteBytes(home + "/LOG", "not a folder");
    platform::InstanceLock lock;
    EXPECT_EQ(Start(lock), StartUpResult::Failed);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(ui.boxes[0].find("處理程序: (sub_Main)"), std::string::npos);
    EXPECT_EQ(gCalendar, "") << "InitGlobal ran after the failed step";
}

}  // namespace
}  // namespace vorlund
