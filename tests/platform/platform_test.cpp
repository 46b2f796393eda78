/*
 * Exercises the platform layer against the real system: where the program folder is and what the
 * program is called, the one-copy-per-folder lock, host and user names, code page conversion,
 * starting and waiting for child processes, default paths, file writes, reads and replacements,
 * local time, held-back stop signals, command files, log appends, unique files and held files.
 * Process-wide state is set per test and put back afterwards: environment variables through
 * ScopedEnv, the home override through the fixture's TearDown, and the working folder and umask by
 * hand. Each test gets its own temporary folders.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace vorlund::platform {
namespace {
namespace fs = std::filesystem;

using test::ScopedEnv;

// ---- Program folder and name -------------------------------------------------------------------

class ProgramFolderTest : public ::testing::Test {
  protected:
    // The home override is process-wide, so it is cleared after each test; an empty string clears
    // it, as HomeOptionWinsOverEnvironment shows.
    void TearDown() override { SetHomeOverride(""); }
    test::TempDir dir;
};

TEST_F(ProgramFolderTest, ExecutableFolderWhenNothingOverrides) {
    // std::nullopt unsets the variable for this scope, so neither an override nor the environment
    // chooses the folder.
    ScopedEnv noHome("VORLUND_HOME", std::nullopt);
    EXPECT_EQ(ProgramFolder(), fs::path(ExecutablePath()).parent_path().string());
    // The files are named after the program, not after this test executable.
    ASSERT_NE(fs::path(ExecutablePath()).filename(), "vorlund");
    EXPECT_EQ(ProgramName(), "vorlund");
}

// Precedence traced: the environment alone gives from-env, an override then gives from-option, and
// clearing the override falls back to from-env.
TEST_F(ProgramFolderTest, HomeOptionWinsOverEnvironment) {
    ScopedEnv home("VORLUND_HOME", dir.File("from-env"));
    EXPECT_EQ(ProgramFolder(), dir.File("from-env"));
    SetHomeOverride(dir.File("from-option"));
    EXPECT_EQ(ProgramFolder(), dir.File("from-option"));
    SetHomeOverride("");
    EXPECT_EQ(ProgramFolder(), dir.File("from-env"));
}

struct HomeCase {
    std::string given;     // relative to the temporary folder unless absolute
    std::string expected;  // relative to the temporary folder
};

class HomeSpellingTest : public ProgramFolderTest,
                         public ::testing::WithParamInterface<HomeCase> {};

// The override is set while the temporary folder is the working folder, and it is read only after
// the old working folder is back, so a relative value must be made absolute when it is set;
// ./a/../home and home// both come out as the temporary folder's home, with no trailing separator.
TEST_P(HomeSpellingTest, AbsoluteWithoutTrailingSeparator) {
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.Path());
    SetHomeOverride(GetParam().given);
    fs::current_path(cwd);
    EXPECT_EQ(ProgramFolder(), dir.File(GetParam().expected));
}

// Four spellings of one folder: plain, with one or two trailing separators, and with dot and
// dot-dot parts.
INSTANTIATE_TEST_SUITE_P(Spellings, HomeSpellingTest,
                         ::testing::Values(HomeCase{"home", "home"}, HomeCase{"home/", "home"},
                                           HomeCase{"./a/../home", "home"},
                                           HomeCase{"home//", "home"}));

// The environment value is trimmed the same way: the temporary folder plus a slash becomes the
// folder itself.
TEST_F(ProgramFolderTest, EnvironmentHomeLosesItsTrailingSeparator) {
    ScopedEnv home("VORLUND_HOME", dir.Str() + "/");
    EXPECT_EQ(ProgramFolder(), dir.Str());
}

// ---- One copy per folder -----------------------------------------------------------------------

TEST(InstanceLockTest, OneHolderPerFolderUntilItLetsGo) {
    test::TempDir a, b;
    // The result tests false when the folder already has a holder; a second try on the same folder
    // fails even from this process, while another folder locks on its own.
    auto first = TryLockProgramFolder(a.Str());
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->Held());
    EXPECT_FALSE(TryLockProgramFolder(a.Str()));
    auto other = TryLockProgramFolder(b.Str());
    EXPECT_TRUE(other && other->Held());
    // Moving hands the lock over: the moved-from object reports not held, yet the folder stays
    // locked.
    InstanceLock moved = std::move(*first);
    EXPECT_FALSE(first->Held());
    EXPECT_FALSE(TryLockProgramFolder(a.Str())) << "moving the lock must not release it";
    // Assigning a default InstanceLock drops the lock, so the next try on the folder succeeds.
    moved = InstanceLock();
    EXPECT_TRUE(TryLockProgramFolder(a.Str()));
}

// A link planted at the lock's name is never followed: the file it names is not created or
// locked, and the program folder then holds no lock of its own.
TEST(InstanceLockTest, LockFileNameThatIsALinkIsNotFollowed) {
    test::TempDir home, elsewhere;
    const std::string victim = elsewhere.File("created-through-link");
    // The lock file's name is a dot, the program name and .lock, inside the program folder; the
    // planted link points at a file that does not exist yet.
    fs::create_symlink(victim, home.File("." + ProgramName() + ".lock"));
    auto lock = TryLockProgramFolder(home.Str());
    // Unlike a busy folder, which yields nothing, a link at the name yields a lock object that is
    // present but not held.
    ASSERT_TRUE(lock);
    EXPECT_FALSE(lock->Held());
    EXPECT_FALSE(fs::exists(victim));
}

// ---- System information ------------------------------------------------------------------------

TEST(SystemInfoTest, NamesMatchTheSystem) {
    char host[256] = {};
    // The buffer is zeroed and gethostname gets one byte less than its size, so the text stays
    // terminated even if a long name is cut.
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(ComputerName(), host);
    EXPECT_FALSE(UserName().empty());
}

// ---- Code page ---------------------------------------------------------------------------------

TEST(CodePageTest, EnvironmentChoosesTheCodePage) {
    // The two scopes nest: the second value holds for the rest of the test, and each AnsiCodePage
    // call must reflect the value set before it.
    ScopedEnv cp("VORLUND_CODEPAGE", std::string("CP950"));
    EXPECT_EQ(AnsiCodePage(), "CP950");
    ScopedEnv other("VORLUND_CODEPAGE", std::string("UTF-8"));
    EXPECT_EQ(AnsiCodePage(), "UTF-8");
}

TEST(CodePageTest, WithoutSettingTheLocaleDecides) {
    // Only a non-empty answer is checked, since the result depends on the machine's locale.
    ScopedEnv cp("VORLUND_CODEPAGE", std::nullopt);
    EXPECT_FALSE(AnsiCodePage().empty());
}

struct ConvertCase {
    std::string utf8;
    std::string cp950;
};

class Cp950Test : public ::testing::TestWithParam<ConvertCase> {
  protected:
    // Every parameter case runs with CP950 set by this member and restored when the fixture goes
    // away.
    ScopedEnv cp{"VORLUND_CODEPAGE", std::string("CP950")};
};

TEST_P(Cp950Test, RoundTrip) {
    EXPECT_EQ(ToAnsi(GetParam().utf8), GetParam().cp950);
    EXPECT_EQ(FromAnsi(GetParam().cp950), GetParam().utf8);
}

// Empty stays empty and ASCII, line ends included, passes unchanged; each other character becomes
// two bytes, so three characters give six bytes and ASCII around a character keeps its place.
INSTANTIATE_TEST_SUITE_P(Texts, Cp950Test,
                         ::testing::Values(ConvertCase{"", ""}, ConvertCase{"abc\r\n", "abc\r\n"},
                                           ConvertCase{"資料庫", "\xB8\xEA\xAE\xC6\xAE\x77"},
                                           ConvertCase{"記錄", "\xB0\x4F\xBF\xFD"},
                                           ConvertCase{"a中b",
                                                       "a\xA4\xA4"
                                                       "b"}));

TEST(CodePageConversionTest, UnmappableAndInvalidInputIsMarkedNotDropped) {
    ScopedEnv cp("VORLUND_CODEPAGE", std::string("CP950"));
    // The four bytes between a and b cannot be mapped and become a single question mark rather
    // than vanishing.
    EXPECT_EQ(ToAnsi("a\xF0\x9F\x98\x80"
                     "b"),
              "a?b");
    // A byte not valid in CP950 comes back as a three-byte mark, again keeping a and b apart.
    EXPECT_EQ(FromAnsi("a\xFF"
                       "b"),
              "a\xEF\xBF\xBD"
              "b");
    // A long text crosses the converter's buffer.
    std::string longText;
    // 5000 characters of three UTF-8 bytes give 15000 bytes in and 10000 CP950 bytes out, and the
    // round trip must return the same text.
    for (int i = 0; i < 5000; ++i) longText += "中";
    EXPECT_EQ(FromAnsi(ToAnsi(longText)), longText);
}

TEST(CodePageConversionTest, Utf8CodePageLeavesBytesAlone) {
    // The spelling utf8, without a hyphen, also counts as UTF-8; conversion then copies bytes both
    // ways, even \xFF, which is not valid UTF-8.
    ScopedEnv cp("VORLUND_CODEPAGE", std::string("utf8"));
    EXPECT_EQ(ToAnsi("資料"), "資料");
    EXPECT_EQ(FromAnsi("\xFF"), "\xFF");
}

// ---- Processes ---------------------------------------------------------------------------------

TEST(ProcessTest, StartWaitAndExitCode) {
    ProcessSpec launch;
    // A limit of -1 makes WaitFor wait without limit; the exit code 42 comes back through its last
    // argument.
    launch.argv = {"/bin/sh", "-c", "exit 42"};
    const ProcessHandle process = StartProcess(launch);
    ASSERT_TRUE(process.Started());
    EXPECT_EQ(process.StartError(), 0);
    int code = -1;
    EXPECT_TRUE(WaitFor(process, -1, code));
    EXPECT_EQ(code, 42);
}

TEST(ProcessTest, MissingProgramIsAStartError) {
    ProcessSpec launch;
    // An absolute path that does not exist and a bare name found nowhere both fail with ENOENT; an
    // empty argument list fails with some non-zero error. Each StartProcess call is a fresh
    // attempt.
    launch.argv = {"/no/such/program"};
    EXPECT_FALSE(StartProcess(launch).Started());
    EXPECT_EQ(StartProcess(launch).StartError(), ENOENT);
    launch.argv = {"no-such-program-vorlund"};
    EXPECT_EQ(StartProcess(launch).StartError(), ENOENT);
    launch.argv = {};
    EXPECT_FALSE(StartProcess(launch).Started());
    EXPECT_NE(StartProcess(launch).StartError(), 0);
}

// A handle of nothing started must not wait for, or reap, some other child of the process.
TEST(ProcessTest, WaitingOnAHandleOfNothingLeavesOtherChildrenAlone) {
    test::TempDir dir;
    ProcessSpec launch;
    // The child loops until the go file exists, then exits with 7; sh fills $0, so $1 is the go
    // file's path.
    launch.argv = {"/bin/sh", "-c", "while [ ! -e \"$1\" ]; do sleep 0.01; done; exit 7", "sh",
                   dir.File("go")};
    const ProcessHandle child = StartProcess(launch);
    ASSERT_TRUE(child.Started());
    int code = -1;
    // A default ProcessHandle stands for nothing started: TryReap on it returns true at once
    // without collecting the running child.
    EXPECT_TRUE(TryReap(ProcessHandle(), code));
    test::WriteBytes(dir.File("go"), "");
    // The child is now free to exit, yet waiting on the empty handle returns without reaping it,
    // leaving the code 7 for the child's own handle.
    EXPECT_TRUE(WaitFor(ProcessHandle(), -1, code));
    ASSERT_TRUE(WaitFor(child, -1, code));
    EXPECT_EQ(code, 7) << "the child's exit code must still be there for its own handle";
}

TEST(ProcessTest, WorkFolderOutputFileAndMergedErrors) {
    test::TempDir dir;
    ProcessSpec launch;
    // With mergeStderr, stderr lands in out.txt after stdout: the temporary folder printed by pwd,
    // a newline, oops and a newline.
    launch.argv = {"/bin/sh", "-c", "pwd; echo oops >&2"};
    launch.workDir = dir.Str();
    launch.stdoutFile = dir.File("out.txt");
    launch.mergeStderr = true;
    const ProcessHandle process = StartProcess(launch);
    ASSERT_TRUE(process.Started());
    int code = -1;
    ASSERT_TRUE(WaitFor(process, -1, code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(test::ReadBytes(dir.File("out.txt")), dir.Str() + "\noops\n");
    EXPECT_EQ(test::FileMode(dir.File("out.txt")), 0600u)
        << "output files may hold what a tool printed";
}

TEST(ProcessTest, WaitWithLimitGivesUpAndLeavesTheProcess) {
    test::TempDir dir;
    ProcessSpec launch;
    // The script waits for the go file, so it is still running when the limited wait runs out.
    launch.argv = {"/bin/sh", "-c", "while [ ! -e \"$1\" ]; do sleep 0.01; done", "sh",
                   dir.File("go")};
    const ProcessHandle process = StartProcess(launch);
    ASSERT_TRUE(process.Started());
    int code = -1;
    // A limited wait that runs out returns false, and TryReap also returns false while the process
    // runs; after go is written, an unlimited wait gets exit code 0.
    EXPECT_FALSE(WaitFor(process, 50, code));
    EXPECT_FALSE(TryReap(process, code));
    test::WriteBytes(dir.File("go"), "");
    EXPECT_TRUE(WaitFor(process, -1, code));
    EXPECT_EQ(code, 0);
}

// A program started by the service must still stop when it is told to, whether the parent
// ignores the signal or holds it back for its own loop.
TEST(ProcessTest, ChildDoesNotInheritIgnoredOrHeldBackSignals) {
    // The shell sends SIGTERM to itself; if that kills it, WaitFor reports 128 + SIGTERM, but an
    // inherited ignored or blocked SIGTERM would let it reach exit 0 and fail the check.
    auto terminatedBySigterm = [] {
        ProcessSpec launch;
        launch.argv = {"/bin/sh", "-c", "kill -TERM $$; exit 0"};
        const ProcessHandle process = StartProcess(launch);
        int code = -1;
        return process.Started() && WaitFor(process, -1, code) && code == 128 + SIGTERM;
    };
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGTERM, &ignore, &old);
    const bool whileIgnored = terminatedBySigterm();
    ::sigaction(SIGTERM, &old, nullptr);
    EXPECT_TRUE(whileIgnored);

    // The block is not undone, so it stays in effect for the rest of the test program.
    BlockStopSignals();
    EXPECT_TRUE(terminatedBySigterm());
}

TEST(ProcessTest, FindInPath) {
    // A name found nowhere on PATH gives an empty string.
    EXPECT_FALSE(FindInPath("sh").empty());
    EXPECT_EQ(FindInPath("no-such-program-vorlund"), "");
}

// ---- Defaults ----------------------------------------------------------------------------------

TEST(DefaultsTest, PerUserFileFollowsTheConfigHome) {
    // With XDG_CONFIG_HOME set, the file lies under it; once the inner scope unsets it,
    // HOME/.config takes its place.
    ScopedEnv xdg("XDG_CONFIG_HOME", std::string("/tmp/cfg"));
    EXPECT_EQ(UserSettingsFile(), "/tmp/cfg/vorlund/registry.ini");
    ScopedEnv noXdg("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv home("HOME", std::string("/home/ops"));
    EXPECT_EQ(UserSettingsFile(), "/home/ops/.config/vorlund/registry.ini");
}

TEST(DefaultsTest, PgDumpCandidatesEndWithTheUsualPlace) {
    auto candidates = PgDumpCandidates();
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(candidates.back(), "/usr/bin/pg_dump");
}

// ---- Files -------------------------------------------------------------------------------------

TEST(FileTest, WriteModesAndTheirFailures) {
    test::TempDir dir;
    const std::string file = dir.File("a.txt");
    // A FileResult tests true on success and otherwise names the errno and the failing step; one
    // then two gives onetwo, and a later Truncate leaves just 3.
    ASSERT_TRUE(WriteFile(file, "one", FileOpen::Truncate, 0600));
    ASSERT_TRUE(WriteFile(file, "two", FileOpen::Append, 0600));
    EXPECT_EQ(test::ReadBytes(file), "onetwo");
    ASSERT_TRUE(WriteFile(file, "3", FileOpen::Truncate, 0600));
    EXPECT_EQ(test::ReadBytes(file), "3");

    // A new file only: what stands at the path, a link included, is left alone.
    FileResult r = WriteFile(file, "x", FileOpen::CreateNew, 0600);
    // CreateNew on an existing file fails at open with EEXIST.
    EXPECT_FALSE(r);
    EXPECT_EQ(r.error, EEXIST);
    EXPECT_STREQ(r.step, "open");
    const std::string link = dir.File("link");
    fs::create_symlink(dir.File("target"), link);
    EXPECT_FALSE(WriteFile(link, "x", FileOpen::CreateNew, 0600));
    EXPECT_FALSE(fs::exists(dir.File("target"))) << "a planted link must not be followed";

    // A missing parent folder fails at open with ENOENT; no folders are created.
    r = WriteFile(dir.File("no/such/folder/f"), "x", FileOpen::Truncate, 0600);
    EXPECT_EQ(r.error, ENOENT);
    EXPECT_STREQ(r.step, "open");
}

TEST(FileTest, ForcedModeOutlivesTheUmask) {
    test::TempDir dir;
    // Umask 077 strips group and other bits from a plain write, 0755 & ~077 = 0700; the final true
    // makes the created file get exactly 0755.
    const mode_t old = ::umask(077);
    const FileResult plain = WriteFile(dir.File("plain"), "x", FileOpen::Truncate, 0755);
    const FileResult forced = WriteFile(dir.File("forced"), "x", FileOpen::CreateNew, 0755, true);
    ::umask(old);
    // The umask was restored before the first ASSERT, which returns at once on failure.
    ASSERT_TRUE(plain);
    ASSERT_TRUE(forced);
    EXPECT_EQ(test::FileMode(dir.File("plain")), 0700u);
    EXPECT_EQ(test::FileMode(dir.File("forced")), 0755u);
}

TEST(FileTest, ReadWholeFilesOnly) {
    test::TempDir dir;
    // The whole 200000 bytes must come back, including the zero byte in the middle, and the stale
    // content is replaced, not appended to.
    std::string big(200000, 'z');
    big[123456] = '\0';
    test::WriteBytes(dir.File("big"), big);
    std::string bytes = "stale";
    ASSERT_TRUE(ReadFile(dir.File("big"), bytes));
    EXPECT_EQ(bytes, big);

    // Reading a folder fails with EISDIR and leaves bytes empty, not holding the previous file's
    // content.
    FileResult r = ReadFile(dir.Str(), bytes);
    EXPECT_EQ(r.error, EISDIR);
    EXPECT_TRUE(bytes.empty());
    r = ReadFile(dir.File("missing"), bytes);
    EXPECT_EQ(r.error, ENOENT);
    EXPECT_STREQ(r.step, "open");
}

TEST(FileTest, ReplaceKeepsTheModeAndLeavesNoTemporaryFile) {
    test::TempDir dir;
    const std::string file = dir.File("list.txt");
    test::WriteBytes(file, "old");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    std::string temp;
    // A mode of -1 keeps the replaced file's 0600; a new file gets 0644. temp receives the
    // temporary file's path.
    ASSERT_TRUE(ReplaceFile(file, "new", -1, temp));
    EXPECT_EQ(test::ReadBytes(file), "new");
    EXPECT_EQ(test::FileMode(file), 0600u);
    // The temporary file sits in the target's own folder, as rename cannot move a file across file
    // systems.
    EXPECT_EQ(fs::path(temp).parent_path(), dir.Path());
    ASSERT_TRUE(ReplaceFile(dir.File("fresh.txt"), "n", -1, temp));
    EXPECT_EQ(test::FileMode(dir.File("fresh.txt")), 0644u);

    // A target that cannot be replaced (a folder) fails at the rename; the old one stays.
    fs::create_directory(dir.File("folder"));
    // A file cannot be renamed over a folder, so the step is rename and the folder survives.
    const FileResult r = ReplaceFile(dir.File("folder"), "x", 0600, temp);
    EXPECT_FALSE(r);
    EXPECT_STREQ(r.step, "rename");
    EXPECT_TRUE(fs::is_directory(dir.File("folder")));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.Path())) ++entries;
    // The three are list.txt, fresh.txt and folder.
    EXPECT_EQ(entries, 3u) << "the temporary file must be gone";

    // Without the folder the temporary file cannot be made, so the failure is at create.
    EXPECT_STREQ(ReplaceFile(dir.File("no/such/f"), "x", 0600, temp).step, "create");
}

TEST(FileTest, RemoveAndRenameReportTheirErrors) {
    test::TempDir dir;
    test::WriteBytes(dir.File("a"), "a");
    // Both calls return 0 on success and the errno on failure, such as ENOENT once the source is
    // gone.
    EXPECT_EQ(RenameFile(dir.File("a"), dir.File("b")), 0);
    EXPECT_EQ(test::ReadBytes(dir.File("b")), "a");
    EXPECT_EQ(RenameFile(dir.File("a"), dir.File("c")), ENOENT);
    EXPECT_EQ(RemoveFile(dir.File("b")), 0);
    EXPECT_FALSE(fs::exists(dir.File("b")));
    EXPECT_EQ(RemoveFile(dir.File("b")), ENOENT);
    // Only a non-zero errno is required for a folder.
    EXPECT_NE(RemoveFile(dir.Str()), 0) << "a folder is not removed as a file";
}

// ---- Time --------------------------------------------------------------------------------------

TEST(TimeTest, LocalCalendarTimeReadsBackWhatMktimeMade) {
    std::tm in{};
    in.tm_year = 2024 - 1900;
    in.tm_mon = 2;
    in.tm_mday = 7;
    in.tm_hour = 14;
    in.tm_min = 5;
    in.tm_sec = 9;
    // A tm_isdst of -1 lets mktime decide on daylight saving, so the round trip holds in any zone;
    // tm_mon counts from zero.
    in.tm_isdst = -1;
    const std::time_t t = std::mktime(&in);
    const std::tm out = LocalCalendarTime(t);
    EXPECT_EQ(out.tm_year, 2024 - 1900);
    EXPECT_EQ(out.tm_mon, 2);
    EXPECT_EQ(out.tm_mday, 7);
    EXPECT_EQ(out.tm_hour, 14);
    EXPECT_EQ(out.tm_min, 5);
    EXPECT_EQ(out.tm_sec, 9);
    EXPECT_EQ(out.tm_wday, 4);  // a Thursday
}

// ---- Stop requests -----------------------------------------------------------------------------

TEST(StopRequestTest, HeldBackRequestsWaitForTheLoop) {
    // While the stop signals are held back, a raised SIGTERM stays pending instead of ending the
    // test program.
    BlockStopSignals();
    // A limit of 0 only checks for a pending request.
    EXPECT_FALSE(WaitForStopRequest(0));
    ASSERT_EQ(::raise(SIGTERM), 0);  // would end the test program if it were not held back
    EXPECT_TRUE(WaitForStopRequest(0));
    // Once taken, a request stays: the backup that saw it and the loop around it both stop.
    EXPECT_TRUE(StopRequested());
    // Even an unlimited wait returns at once once a request has been taken.
    EXPECT_TRUE(WaitForStopRequest(-1));
}

// ---- Command files -----------------------------------------------------------------------------

TEST(CommandFileTest, AWrittenCommandFileRunsWithTheRunner) {
    test::TempDir dir;
    const std::string script = dir.File("job" + CommandFileExtension());
    // The script finds its folder through $0, writes ran to out there and exits with 3; mode 0700
    // is forced past the umask.
    ASSERT_TRUE(WriteFile(script, "echo ran > \"$(dirname \"$0\")/out\"\nexit 3\n",
                          FileOpen::CreateNew, 0700, true));
    ProcessSpec launch;
    // Here the runner's argument list has two items, the runner and the script path, as the
    // TerminalCommand check shows.
    launch.argv = CommandFileRunner(script);
    const ProcessHandle process = StartProcess(launch);
    ASSERT_TRUE(process.Started());
    int code = -1;
    ASSERT_TRUE(WaitFor(process, -1, code));
    EXPECT_EQ(code, 3);
    EXPECT_EQ(test::ReadBytes(dir.File("out")), "ran\n");
    // TerminalCommand puts the terminal program and -e before the runner's arguments.
    EXPECT_EQ(TerminalCommand("xterm", launch.argv),
              (std::vector<std::string>{"xterm", "-e", launch.argv[0], script}));
}

// ---- Log appends and the write probe --------------------------------------------------------

TEST(LogAppendTest, AppendsAndRefusesALinkAtTheName) {
    test::TempDir dir;
    const std::string log = dir.File("a.LOG");
    // The first write creates the file and the second appends, giving both lines in order.
    ASSERT_TRUE(WriteFile(log, "one\r\n", FileOpen::AppendNoFollow, 0644));
    ASSERT_TRUE(WriteFile(log, "two\r\n", FileOpen::AppendNoFollow, 0644));
    EXPECT_EQ(test::ReadBytes(log), "one\r\ntwo\r\n");

    test::WriteBytes(dir.File("victim"), "keep");
    fs::create_symlink(dir.File("victim"), dir.File("b.LOG"));
    fs::create_symlink(dir.File("not-yet"), dir.File("c.LOG"));
    // Whether the link points at an existing file or at nothing, the open fails with ELOOP: the
    // victim keeps its bytes and not-yet is never created.
    for (const char* name : {"b.LOG", "c.LOG"}) {
        const FileResult r = WriteFile(dir.File(name), "line\r\n", FileOpen::AppendNoFollow, 0644);
        EXPECT_EQ(r.error, ELOOP) << name;
    }
    EXPECT_EQ(test::ReadBytes(dir.File("victim")), "keep");
    EXPECT_FALSE(fs::exists(dir.File("not-yet")));
}

TEST(UniqueFileTest, EachCallMakesANewEmptyFileOfItsOwn) {
    test::TempDir dir;
    int error = -1;
    // The new file's path comes back, or an empty string with error set; a trailing separator on
    // the folder does not change the parent.
    const std::string a = CreateUniqueFile(dir.Str(), "Test", ".txt", error);
    const std::string b = CreateUniqueFile(dir.Str() + "/", "Test", ".txt", error);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(error, 0);
    EXPECT_NE(a, b);
    for (const std::string& f : {a, b}) {
        EXPECT_EQ(fs::path(f).parent_path(), dir.Path());
        EXPECT_EQ(fs::path(f).extension(), ".txt");
        EXPECT_EQ(fs::file_size(f), 0u);
    }
    // A missing folder gives an empty path and ENOENT.
    EXPECT_TRUE(CreateUniqueFile(dir.File("missing"), "Test", ".txt", error).empty());
    EXPECT_EQ(error, ENOENT);
}

// A file held for reading opens again under its plain name, whatever its own path holds, and
// the name is gone with the hold.
TEST(HeldFileTest, ReadingNameLeadsToTheHeldFile) {
    test::TempDir dir;
    const std::string path = dir.File("中文;{x}'\" .mdb");
    test::WriteBytes(path, "held bytes");
    int error = 0;
    std::string name;
    {
        HeldFile held = OpenHeldFileForReading(path, error);
        ASSERT_TRUE(held.Held()) << error;
        // The name holds only lowercase letters, digits and slashes whatever the real path holds,
        // and reading through it gives the same bytes.
        name = HeldFileName(held);
        ASSERT_FALSE(name.empty());
        EXPECT_EQ(name.find_first_not_of("/abcdefghijklmnopqrstuvwxyz0123456789"),
                  std::string::npos)
            << name;
        EXPECT_EQ(test::ReadBytes(name), "held bytes");
    }
    // Leaving the block ends the hold, and the name disappears with it.
    EXPECT_FALSE(fs::exists(name));
    EXPECT_FALSE(OpenHeldFileForReading(dir.File("missing"), error).Held());
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(HeldFileName(HeldFile()), "");
}

}  // namespace
}  // namespace vorlund::platform
