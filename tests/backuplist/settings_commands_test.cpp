/*
 * Tests the commands that change the backup time, the three folders and the tool locations. Each
 * fixture gets its own temporary folder, with ProgramFilesScope pointing the program's files
 * there, a recording UI and a fresh JobParams. Commands receive params and a SettingsFile built
 * from iniFile, and the tests check both the field in params and what Ini reads back from the
 * file. Changing iniFile before calling Settings() moves where the commands write, which one test
 * uses to make saving fail.
 */
#include "backuplist/settings_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "support/program_folder.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"
#include "support/test_settings.h"
#include "util/settings_store.h"

namespace vorlund {
namespace {
using test::RecordingUi;
using test::TempDir;

// A settings file of its own and a screen that records, so every write and box can be seen.
class SettingsCommands : public ::testing::Test {
  protected:
    // Builds a fresh SettingsFile on every call, so it reads whatever the command has just
    // written.
    std::string Ini(const char* section, const char* key) const {
        return Settings().Read(section, key);
    }
    // The settings file the commands write (a test may point it elsewhere).
    SettingsFile Settings() const { return test::SettingsAt(iniFile); }
    // Members are built in declaration order, so dir already exists when scope and iniFile use
    // dir.Str().
    TempDir dir;
    const test::ProgramFilesScope scope{test::FilesIn(dir.Str())};
    std::string iniFile = test::FilesIn(dir.Str()).settings;
    RecordingUi ui;
    JobParams params;
};

struct TimeCase {
    const char* input;
    const char* value;    // "" when refused
    const char* message;  // "" when accepted
};

// Names the typed input in failure output.
void PrintTo(const TimeCase& c, std::ostream* os) { *os << "'" << c.input << "'"; }

class BackupTimeInput : public SettingsCommands, public ::testing::WithParamInterface<TimeCase> {};

// The time starts as "03:15" in both params and the file, so a refusal can be seen leaving both
// unchanged. An accepted time is written as HH:MM to both. SetBackupTime returns its message
// rather than showing a box.
TEST_P(BackupTimeInput, AcceptsOrRefusesWithItsMessage) {
    const TimeCase& c = GetParam();
    params.backupTime = "03:15";
    WriteINI(platform::DefaultEnv(), iniFile, "Param", "BackupTime", "03:15");

    const std::string message = SetBackupTime(params, Settings(), c.input);

    EXPECT_EQ(message, c.message);
    // An empty value marks a refused case, whose expected time stays "03:15".
    const std::string expected = *c.value ? c.value : "03:15";
    EXPECT_EQ(params.backupTime, expected);
    EXPECT_EQ(Ini("Param", "BackupTime"), expected);
    EXPECT_TRUE(ui.boxes.empty());
}

// Four digits are read as HHMM: "2400" fails on the hour and "0560" on the minute. A dot, minus or
// blank fails the digit check. Length counts characters, not bytes: "０５００" has four characters, so
// it passes the length check and fails on digits, while "500" and "05000" fail on length.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, BackupTimeInput,
    ::testing::Values(
        TimeCase{"0500", "05:00", ""}, TimeCase{"2359", "23:59", ""}, TimeCase{"0000", "00:00", ""},
        TimeCase{"0530", "05:30", ""}, TimeCase{"2400", "", kMsgBackupTimeHour},
        TimeCase{"9900", "", kMsgBackupTimeHour}, TimeCase{"0560", "", kMsgBackupTimeMinute},
        TimeCase{"05.0", "", kMsgBackupTimeNumeric}, TimeCase{"-500", "", kMsgBackupTimeNumeric},
        TimeCase{"05 0", "", kMsgBackupTimeNumeric},
        // Full-width digits are four characters, but not the digits "0" to "9".
        TimeCase{"０５００", "", kMsgBackupTimeNumeric}, TimeCase{"500", "", kMsgBackupTimeLength},
        TimeCase{"05000", "", kMsgBackupTimeLength}, TimeCase{"", "", kMsgBackupTimeLength}));

TEST_F(SettingsCommands, BackupTimeCountsFromTheNextReadOfTheParameters) {
    int changes = 0;
    // The hook must run at least once when a time is accepted.
    params.onChanged = [&] { ++changes; };
    EXPECT_EQ(SetBackupTime(params, Settings(), "0615"), "");
    EXPECT_EQ(params.backupTime, "06:15");
    EXPECT_GE(changes, 1);
}

struct FolderCase {
    // The folder setting under test; key is its name under [Param].
    FolderSetting which;
    const char* key;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.key; }

class FolderCommandTest : public SettingsCommands,
                          public ::testing::WithParamInterface<FolderCase> {};

// FolderCommand(which).box is a pointer to a JobParams member, so ".*" reaches the right field for
// each of the three settings. An existing pick gives Written, is stored in both params and the
// file, and never calls the not-found callback.
TEST_P(FolderCommandTest, ExistingPickIsWrittenUnderItsKey) {
    const FolderCase& c = GetParam();
    std::filesystem::create_directories(dir.File("picked"));
    bool notFoundShown = false;
    auto outcome = ApplyFolderChoice(params, Settings(), c.which, dir.File("picked"),
                                     [&] { notFoundShown = true; });
    EXPECT_EQ(outcome, FolderOutcome::Written);
    EXPECT_FALSE(notFoundShown);
    EXPECT_EQ(params.*FolderCommand(c.which).box, dir.File("picked"));
    EXPECT_EQ(Ini("Param", c.key), dir.File("picked"));
}

// An empty choice (a cancel) with an existing folder in the box writes that folder to the file
// again.
TEST_P(FolderCommandTest, CancelOverAnExistingFolderWritesItAgain) {
    const FolderCase& c = GetParam();
    params.*FolderCommand(c.which).box = dir.Str();
    auto outcome = ApplyFolderChoice(params, Settings(), c.which, "", {});
    EXPECT_EQ(outcome, FolderOutcome::Written);
    EXPECT_EQ(Ini("Param", c.key), dir.Str());
}

// The callback runs while the box still holds the vanished path. The path is kept afterwards, and
// nothing is written, so Ini reads empty.
TEST_P(FolderCommandTest, CancelOverAVanishedFolderShowsNotFoundAndKeepsTheText) {
    const FolderCase& c = GetParam();
    const std::string gone = dir.File("gone");
    params.*FolderCommand(c.which).box = gone;
    std::string shownWhileMessage;
    auto outcome = ApplyFolderChoice(params, Settings(), c.which, "", [&] {
        shownWhileMessage = params.*FolderCommand(c.which).box;
    });
    EXPECT_EQ(outcome, FolderOutcome::NotFound);
    EXPECT_EQ(shownWhileMessage, gone);
    EXPECT_EQ(params.*FolderCommand(c.which).box, gone);
    EXPECT_EQ(Ini("Param", c.key), "");
}

// While the not-found callback runs, the box shows the missing pick; afterwards the old folder is
// put back and nothing is written.
TEST_P(FolderCommandTest, MissingPickIsRefusedAndTheOldTextComesBack) {
    const FolderCase& c = GetParam();
    params.*FolderCommand(c.which).box = dir.Str();
    std::string shownWhileMessage;
    auto outcome = ApplyFolderChoice(params, Settings(), c.which, dir.File("nowhere"), [&] {
        shownWhileMessage = params.*FolderCommand(c.which).box;
    });
    EXPECT_EQ(outcome, FolderOutcome::NotFound);
    EXPECT_EQ(shownWhileMessage, dir.File("nowhere"));
    EXPECT_EQ(params.*FolderCommand(c.which).box, dir.Str());
    EXPECT_EQ(Ini("Param", c.key), "");
}

// A cancel over an empty box gives KeptOld and no message, and the settings file is never created.
TEST_P(FolderCommandTest, CancelOverAnEmptyBoxWritesNothing) {
    const FolderCase& c = GetParam();
    params.*FolderCommand(c.which).box = "";
    bool notFoundShown = false;
    auto outcome =
        ApplyFolderChoice(params, Settings(), c.which, "", [&] { notFoundShown = true; });
    EXPECT_EQ(outcome, FolderOutcome::KeptOld);
    EXPECT_FALSE(notFoundShown);
    EXPECT_FALSE(std::filesystem::exists(iniFile));
}

INSTANTIATE_TEST_SUITE_P(ThreeFolders, FolderCommandTest,
                         ::testing::Values(FolderCase{FolderSetting::BackupPath, "BackupPath"},
                                           FolderCase{FolderSetting::BackupPath2, "BackupPath2"},
                                           FolderCase{FolderSetting::LogPath, "LogPath"}));

// A blank log folder counts as empty: KeptOld, no message, and its text kept as it was. A blank
// backup folder is treated as a path, so it is not found.
TEST_F(SettingsCommands, BlankRunLogFolderCountsAsEmptyButBlankBackupFolderDoesNot) {
    params.logFolder = "   ";
    bool logNotFound = false;
    EXPECT_EQ(ApplyFolderChoice(params, Settings(), FolderSetting::LogPath, "",
                                [&] { logNotFound = true; }),
              FolderOutcome::KeptOld);
    EXPECT_FALSE(logNotFound);
    EXPECT_EQ(params.logFolder, "   ");

    params.backupFolder = "   ";
    bool backupNotFound = false;
    EXPECT_EQ(ApplyFolderChoice(params, Settings(), FolderSetting::BackupPath, "",
                                [&] { backupNotFound = true; }),
              FolderOutcome::NotFound);
    EXPECT_TRUE(backupNotFound);
}

// A setting the operator chose that cannot be saved (the settings file's folder is gone) is not
// taken: the command's trap shows the failure in its box.
TEST_F(SettingsCommands, SettingThatCannotBeSavedIsShownAndNotTaken) {
    // With the file's folder missing, every write fails. SetBackupTime returns no validation
    // message yet keeps the old time, and ApplyToolChoice returns false and keeps the old path.
    // Each failure shows one box naming its command's handler, and the file is never created.
    iniFile = dir.File("gone/vorlund.INI");
    params.backupTime = "03:15";
    params.pgDumpPath = "/old/pg_dump";
    EXPECT_EQ(SetBackupTime(params, Settings(), "0615"), "");
    EXPECT_EQ(params.backupTime, "03:15");
    EXPECT_FALSE(ApplyToolChoice(params, Settings(), ToolSetting::PgDump, "/usr/bin/pg_dump"));
    EXPECT_EQ(params.pgDumpPath, "/old/pg_dump");
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_NE(ui.boxes[0].find("(fmVorlund_cmdBackupTime_Click)"), std::string::npos);
    EXPECT_NE(ui.boxes[1].find("(fmVorlund_cmdPG_Dump_Click)"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(iniFile));
}

TEST_F(SettingsCommands, ToolLocationIsWrittenThenShownAndCancelChangesNothing) {
    params.pgDumpPath = "/old/pg_dump";
    // An empty choice returns false and changes neither params nor the file.
    EXPECT_FALSE(ApplyToolChoice(params, Settings(), ToolSetting::PgDump, ""));
    EXPECT_EQ(params.pgDumpPath, "/old/pg_dump");
    EXPECT_EQ(Ini("PARAM", "PG_Dump"), "");

    EXPECT_TRUE(ApplyToolChoice(params, Settings(), ToolSetting::PgDump, "/usr/bin/pg_dump"));
    EXPECT_EQ(params.pgDumpPath, "/usr/bin/pg_dump");
    // The loader reads the same entry under another spelling.
    EXPECT_EQ(Ini("PARAM", "PG_Dump"), "/usr/bin/pg_dump");

    // Nothing but the dialog tests the file.
    EXPECT_TRUE(ApplyToolChoice(params, Settings(), ToolSetting::SqlDmo, "/no/such/lib.so"));
    EXPECT_EQ(params.sqlServerDriver, "/no/such/lib.so");
    EXPECT_EQ(Ini("PARAM", "SQLDMO"), "/no/such/lib.so");
}

}  // namespace
}  // namespace vorlund
