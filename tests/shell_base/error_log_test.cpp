/*
 * Checks the error log writers against exact file bytes: each entry is six CR LF lines, namely
 * time, label in parentheses, error number, message header, message indented five spaces and a
 * blank line. The fixture sets the code page to UTF-8, points the program's files at a temporary
 * folder, fixes the clock and uses a recording host that counts beeps, keeps box texts and
 * captions and tracks the busy pointer. ErrLog, ErrLogQuiet and ErrLogBox differ in what goes with
 * the same entry; TrapErrors and BestEffort turn what their code throws into an entry and return
 * success as a boolean.
 */
#include "shell_base/error_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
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

class ErrorLogTest : public ::testing::Test {
  protected:
    // The cache reset makes the next conversion read the new variable; the fixture's ScopedEnv
    // restores the old value when the test ends.
    static void UseCodePage(const char* cp) {
        ::setenv("VORLUND_CODEPAGE", cp, 1);
        platform::ResetCodePageCache();
    }
    // The error log's entries go to `path` from here on (the scope puts the old file back).
    void UseErrorFile(const std::string& path) {
        // errFile follows the move so the test reads the file the log now writes to.
        errFile = path;
        SetErrorLogFile(platform::DefaultEnv(), path);
    }

    test::TempDir dir;
    const test::ScopedEnv codePage{"VORLUND_CODEPAGE", std::string("UTF-8")};
    const test::ProgramFilesScope scope{test::FilesIn(dir.Str())};
    std::string errFile = test::FilesIn(dir.Str()).errorLog;
    test::RecordingUi ui;
    // Entries written before a clock.Set call carry this time, as two-digit year, month and day,
    // then hours, minutes and seconds.
    test::FakeClock clock{LocalTime::Make(2022, 3, 5, 9, 7, 3)};
};

// The expected entry for error 53 under the label fmVorlund_WriteFGLog at the fixture's time; the
// time line ends with a space before its CR LF.
const std::string kEntry53 =
    "**記錄時間 - 22/03/05, 09:07:03 \r\n"
    "處理程序: (fmVorlund_WriteFGLog)\r\n"
    "執行錯誤, 代碼:  53\r\n"
    "訊息: \r\n"
    "     File not found\r\n"
    "\r\n";

TEST_F(ErrorLogTest, EntryBytesInUtf8) {
    ErrLog("fmVorlund_WriteFGLog", RunError(53, "File not found"));
    EXPECT_EQ(ReadBytes(errFile), kEntry53);
}

// The same layout converted to CP950, with the ASCII parts unchanged and a negative number.
TEST_F(ErrorLogTest, EntryBytesInCp950) {
    UseCodePage("CP950");
    ErrLogQuiet("InitForm", RunError(-5, "磁碟"));
    const std::string expected =
        "**\xB0\x4F\xBF\xFD\xAE\xC9\xB6\xA1 - 22/03/05, 09:07:03 \r\n"
        "\xB3\x42\xB2\x7A\xB5\x7B\xA7\xC7: (InitForm)\r\n"
        "\xB0\xF5\xA6\xE6\xBF\xF9\xBB\x7E, \xA5\x4E\xBD\x58: -5\r\n"
        "\xB0\x54\xAE\xA7: \r\n"
        "     \xBA\xCF\xBA\xD0\r\n"
        "\r\n";
    EXPECT_EQ(ReadBytes(errFile), expected);
}

struct NumberCase {
    long number;
    std::string line3;
};

class ErrorNumberTest : public ErrorLogTest, public ::testing::WithParamInterface<NumberCase> {};

// A non-negative number follows two spaces and a negative one follows one, so the sign takes the
// blank's place: 53 gives ":  53", -5 gives ": -5".
TEST_P(ErrorNumberTest, ThirdLineCarriesTheBlankOfANonNegativeNumber) {
    ErrLogQuiet("X", RunError(static_cast<int>(GetParam().number), "d"));
    const std::string text = ReadBytes(errFile);
    EXPECT_NE(text.find("\r\n" + GetParam().line3 + "\r\n訊息: \r\n"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Table, ErrorNumberTest,
                         ::testing::Values(NumberCase{53, "執行錯誤, 代碼:  53"},
                                           NumberCase{0, "執行錯誤, 代碼:  0"},
                                           NumberCase{-5, "執行錯誤, 代碼: -5"},
                                           NumberCase{-2147221451, "執行錯誤, 代碼: -2147221451"}));

// Each call adds a whole entry with the clock's time at that call, so the second shows the new
// time.
TEST_F(ErrorLogTest, TwoErrorsInARowGiveTwoWholeEntries) {
    ErrLogQuiet("fmVorlund_WriteFGLog", RunError(53, "File not found"));
    clock.Set(2009, 12, 31, 23, 59, 59);
    ErrLogQuiet("basADODB_SetDBType", RunError(-2147467259, "[ODBC] login failed"));
    const std::string second =
        "**記錄時間 - 09/12/31, 23:59:59 \r\n"
        "處理程序: (basADODB_SetDBType)\r\n"
        "執行錯誤, 代碼: -2147467259\r\n"
        "訊息: \r\n"
        "     [ODBC] login failed\r\n"
        "\r\n";
    EXPECT_EQ(ReadBytes(errFile), kEntry53 + second);
}

// The writer appends to what the file holds instead of replacing it.
TEST_F(ErrorLogTest, EntriesAreAppendedToWhatTheFileHolds) {
    test::WriteBytes(errFile, "older entries\r\n");
    ErrLogQuiet("fmVorlund_WriteFGLog", RunError(53, "File not found"));
    EXPECT_EQ(ReadBytes(errFile), "older entries\r\n" + kEntry53);
}

// ---- The family: what goes with the entry ----------------------------------------------------

enum class Writer { Log, Quiet, Box };

struct FamilyCase {
    Writer writer;
    int beeps;
    bool box;
    bool pointerReset;
};

class ErrorFamilyTest : public ErrorLogTest, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(ErrorFamilyTest, EntryAndItsCompanions) {
    const FamilyCase& c = GetParam();
    // The pointer starts busy so that a reset by the writer shows afterwards.
    ui.busyPointer = true;
    const RunError err(53, "File not found");
    switch (c.writer) {
        case Writer::Log:
            ErrLog("fmVorlund_WriteFGLog", err);
            break;
        case Writer::Quiet:
            ErrLogQuiet("fmVorlund_WriteFGLog", err);
            break;
        case Writer::Box:
            EXPECT_EQ(ErrLogBox("fmVorlund_WriteFGLog", err), BoxAnswer::Ok);
            break;
    }
    EXPECT_EQ(ReadBytes(errFile), kEntry53);
    EXPECT_EQ(ui.beeps, c.beeps);
    if (c.box) {
        ASSERT_EQ(ui.boxes.size(), 1u);
        // Lines 2 to 6: the entry without its time line.
        EXPECT_EQ(ui.boxes[0], kEntry53.substr(kEntry53.find("處理程序")));
        EXPECT_EQ(ui.boxCaptions[0], "資料庫自動備份作業");
    } else {
        EXPECT_TRUE(ui.boxes.empty());
    }
    EXPECT_EQ(ui.busyPointer, !c.pointerReset);
}

// ErrLog and ErrLogBox both beep once, show the box and reset the pointer; ErrLogQuiet only writes
// the entry.
INSTANTIATE_TEST_SUITE_P(Members, ErrorFamilyTest,
                         ::testing::Values(FamilyCase{Writer::Log, 1, true, true},
                                           FamilyCase{Writer::Quiet, 0, false, false},
                                           FamilyCase{Writer::Box, 1, true, true}));

// The beep comes before the entry is written, the box after it.
class OrderCheckingUi : public test::RecordingUi {
  public:
    explicit OrderCheckingUi(std::string file) : errFile(std::move(file)) {}
    void Beep(int times) override {
        RecordingUi::Beep(times);
        fileAtBeep = fs::exists(errFile);
    }
    void ShowWarningBox(const std::string& text, const std::string& caption,
                        BoxIcon icon) override {
        RecordingUi::ShowWarningBox(text, caption, icon);
        fileAtBox = fs::exists(errFile);
        iconAtBox = icon;
    }
    std::string errFile;  // the error log's file
    // Both flags start at the value a failing check expects, so a beep or box that never happens
    // fails the test.
    bool fileAtBeep = true;
    bool fileAtBox = false;
    BoxIcon iconAtBox = BoxIcon::Information;
};

// The error file does not exist before the call, so its existence at each callback tells whether
// the entry had been written yet.
TEST_F(ErrorLogTest, BeepBeforeTheEntryWarningBoxAfterIt) {
    OrderCheckingUi order(errFile);
    ErrLog("X", RunError(5, "bad"));
    EXPECT_FALSE(order.fileAtBeep);
    EXPECT_TRUE(order.fileAtBox);
    EXPECT_EQ(order.iconAtBox, BoxIcon::Warning);
}

// A path below a regular file cannot be created, not even by root.
TEST_F(ErrorLogTest, UnwritableErrorFileStillBeepsAndShowsTheBox) {
    test::WriteBytes(dir.File("plain"), "x");
    UseErrorFile(dir.File("plain/VORLUND.ERR"));
    EXPECT_NO_THROW(ErrLog("fmVorlund_WriteFGLog", RunError(53, "File not found")));
    EXPECT_EQ(ui.beeps, 1);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0], kEntry53.substr(kEntry53.find("處理程序")));
    EXPECT_NO_THROW(ErrLogQuiet("X", RunError(1, "y")));
    // The plain file keeps its own bytes, while the beep and box still happen.
    EXPECT_EQ(ReadBytes(dir.File("plain")), "x");
}

TEST_F(ErrorLogTest, ErrorFileThatIsAFolderIsLostQuietly) {
    // A folder as the error file loses the entry without an exception, and the box still shows.
    UseErrorFile(dir.Str());
    EXPECT_NO_THROW(ErrLog("X", RunError(1, "y")));
    EXPECT_EQ(ui.boxes.size(), 1u);
}

// A host whose screen parts fail must not turn the writer into a source of errors.
class ThrowingUi : public test::RecordingUi {
  public:
    void Beep(int) override { throw RunError(5, "no sound"); }
    void ShowWarningBox(const std::string&, const std::string&, BoxIcon) override {
        throw RunError(5, "no screen");
    }
};

// The entry is still written when the host throws on both beep and box.
TEST_F(ErrorLogTest, WriterNeverRaisesAnErrorOfItsOwn) {
    ThrowingUi failing;
    EXPECT_NO_THROW(ErrLog("X", RunError(1, "y")));
    EXPECT_NO_THROW(ErrLogBox("X", RunError(1, "y")));
    EXPECT_NE(ReadBytes(errFile).find("處理程序: (X)"), std::string::npos);
}

// Headless hosts print the box on stderr and go on.
TEST_F(ErrorLogTest, ConsoleHostPrintsTheBoxAndDoesNotBlock) {
    // The console host writes the box's caption and text to stderr instead of waiting for an
    // answer.
    ConsoleUiHost console;
    SetUiHost(&console);
    ::testing::internal::CaptureStderr();
    ErrLog("fmVorlund_WriteFGLog", RunError(53, "File not found"));
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The recording host goes back before any expectation, so a failing check does not leave the
    // console host in place.
    SetUiHost(&ui);
    EXPECT_NE(err.find("資料庫自動備份作業"), std::string::npos) << err;
    EXPECT_NE(err.find("執行錯誤, 代碼:  53"), std::string::npos) << err;
    EXPECT_EQ(ReadBytes(errFile), kEntry53);
}

// ---- The trap --------------------------------------------------------------------------------

TEST_F(ErrorLogTest, TrapSkipsTheRestOfTheBodyAndLogsUnderTheLabel) {
    bool after = false;
    // The body throws before setting after, so the rest is skipped; TrapErrors returns false and,
    // with Box reporting, writes the entry and shows one box.
    EXPECT_FALSE(TrapErrors("fmVorlund_WriteFGLog", ErrorReport::Box, [&] {
        throw RunError(53, "File not found");
        after = true;
    }));
    EXPECT_FALSE(after);
    EXPECT_EQ(ReadBytes(errFile), kEntry53);
    EXPECT_EQ(ui.boxes.size(), 1u);
}

TEST_F(ErrorLogTest, QuietTrapWritesTheEntryOnly) {
    EXPECT_FALSE(
        TrapErrors("BackupPostgres", ErrorReport::Quiet, [] { throw RunError(75, "denied"); }));
    EXPECT_NE(ReadBytes(errFile).find("處理程序: (BackupPostgres)\r\n執行錯誤, 代碼:  75\r\n"),
              std::string::npos);
    EXPECT_EQ(ui.beeps, 0);
    EXPECT_TRUE(ui.boxes.empty());
}

// A body that ends normally runs once, makes TrapErrors return true and creates no error file.
TEST_F(ErrorLogTest, TrapWithoutErrorWritesNothing) {
    int ran = 0;
    EXPECT_TRUE(TrapErrors("X", ErrorReport::Box, [&] { ++ran; }));
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(fs::exists(errFile));
    EXPECT_EQ(ui.beeps, 0);
}

// ---- Best-effort steps ---------------------------------------------------------------------

// A step that fails leaves a quiet entry under its label and the caller goes on; one that runs
// to its end leaves nothing.
TEST_F(ErrorLogTest, BestEffortStepLeavesAQuietEntryAndTheCallerGoesOn) {
    // BestEffort returns true when the step ends normally and false when it throws; a thrown value
    // that is not an exception is logged as unknown error.
    EXPECT_TRUE(BestEffort("Scheduler:Cleanup", [] {}));
    EXPECT_FALSE(fs::exists(errFile));
    EXPECT_FALSE(BestEffort("Scheduler:Cleanup", [] { throw RunError(75, "denied"); }));
    EXPECT_FALSE(BestEffort("Scheduler:Cleanup", [] { throw 42; }));  // not even an exception
    const std::string text = ReadBytes(errFile);
    EXPECT_NE(text.find("處理程序: (Scheduler:Cleanup)\r\n執行錯誤, 代碼:  75\r\n訊息: \r\n"
                        "     denied\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("     unknown error\r\n"), std::string::npos) << text;
    EXPECT_EQ(ui.beeps, 0);
    EXPECT_TRUE(ui.boxes.empty());
}

// Each statement of a step runs whatever became of the one before, and each failure is an entry
// of its own.
TEST_F(ErrorLogTest, BestEffortStatementsRunOneByOne) {
    // Each lambda runs in order whatever the one before threw, and each thrown error gives its own
    // entry.
    std::vector<int> ran;
    BestEffortEach(
        "ExitSteps", [&] { ran.push_back(1); },
        [&] {
            ran.push_back(2);
            throw RunError(53, "first");
        },
        [&] {
            ran.push_back(3);
            throw RunError(53, "second");
        },
        [&] { ran.push_back(4); });
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
    const std::string text = ReadBytes(errFile);
    EXPECT_NE(text.find("     first\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("     second\r\n"), std::string::npos) << text;
}

struct ForeignCase {
    const char* what;
    int number;
};

class TrapForeignErrorTest : public ErrorLogTest,
                             public ::testing::WithParamInterface<ForeignCase> {};

// Errors of the standard library arrive with the numbers the log uses.
TEST_P(TrapForeignErrorTest, MappedToRunErrorNumbers) {
    // Each branch raises a different kind: file_size on a missing file, file_size through a
    // regular file used as a folder, a system_error for ENOSPC, and an out_of_range.
    const std::string what = GetParam().what;
    TrapErrors("X", ErrorReport::Quiet, [&] {
        if (what == "missing file") {
            (void)fs::file_size(dir.File("missing"));
        } else if (what == "not a folder") {
            test::WriteBytes(dir.File("f"), "x");
            (void)fs::file_size(dir.File("f/g"));
        } else if (what == "disk full") {
            throw std::system_error(ENOSPC, std::generic_category(), "write");
        } else {
            throw std::out_of_range("index");
        }
    });
    const std::string text = ReadBytes(errFile);
    const std::string line3 = "執行錯誤, 代碼:  " + std::to_string(GetParam().number) + "\r\n";
    EXPECT_NE(text.find(line3), std::string::npos) << text;
}

// The mapping: missing file to 53, not a folder to 76, disk full to 61, anything else to 5.
INSTANTIATE_TEST_SUITE_P(Table, TrapForeignErrorTest,
                         ::testing::Values(ForeignCase{"missing file", 53},
                                           ForeignCase{"not a folder", 76},
                                           ForeignCase{"disk full", 61}, ForeignCase{"other", 5}));

}  // namespace
}  // namespace vorlund
