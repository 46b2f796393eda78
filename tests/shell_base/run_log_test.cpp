#include "shell_base/run_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "shell_base/error_log.h"
#include "shell_base/globals.h"
#include "shell_base/job_params.h"
#include "support/program_folder.h"
#include "support/scoped_env.h"

namespace vorlund {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class RunLogTest : public ::testing::Test {
  protected:
    test::ProgramFolder folder;
    const std::vector<RunLogRow>& Rows() { return folder.log.Rows().Rows(); }
};

TEST_F(RunLogTest, ImportantRowsStayOnTopInOrderOrdinaryRowsNewestFirst) {
    folder.log.WriteFGLog("作業啟動", "", "", "a");
    folder.log.WriteFGLog(kKindImportant, "", "", "i1");
    folder.log.WriteFGLog("作業暫停", "", "", "b");
    folder.log.WriteFGLog(kKindImportant, "", "", "i2");
    folder.log.WriteFGLog("作業啟動", "", "", "c");
    std::vector<std::string> msgs;
    for (auto& r : Rows()) msgs.push_back(r.msg);
    EXPECT_EQ(msgs, (std::vector<std::string>{"i1", "i2", "c", "b", "a"}));
    EXPECT_TRUE(Rows()[0].Important());
    EXPECT_FALSE(Rows()[2].Important());
}

TEST_F(RunLogTest, FirstOrdinaryRowOfAnEmptyGridIsRowOne) {
    size_t notified = 99;
    folder.log.Rows().onInserted = [&](size_t i) { notified = i; };
    folder.log.WriteFGLog("作業啟動");
    EXPECT_EQ(notified, 0u);
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0].time, "2022/03/05 10:20:00");
}

struct FileTextCase {
    const char* kind;
    const char* type;
    const char* name;
    const char* msg;
    const char* expected;
};

std::ostream& operator<<(std::ostream& os, const FileTextCase& c) { return os << c.expected; }

class RunLogFileTextTest : public ::testing::TestWithParam<FileTextCase> {};

TEST_P(RunLogFileTextTest, Formats) {
    const auto& c = GetParam();
    EXPECT_EQ(RunLogFileText(c.kind, c.type, c.name, c.msg), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunLogFileTextTest,
    ::testing::Values(FileTextCase{"資料庫備份", "MDB", "D:\\data\\shop.mdb", "備份完成",
                                   "資料庫備份,D:\\data\\shop.mdb(MDB),備份完成"},
                      FileTextCase{"作業啟動", "", "", "", "作業啟動"},
                      FileTextCase{"檢查參數", "", "shop", "x", "檢查參數,x"},  // no type: no name
                      FileTextCase{"資料庫備份", "PGSQL", "shop", "", "資料庫備份,shop(PGSQL)"}));

TEST_F(RunLogTest, FileLineHasTimeStampArrowAndCrLf) {
    folder.log.WriteFGLog("作業啟動");
    EXPECT_EQ(folder.LogText(), "2022-03-05 10:20:00 => 作業啟動\r\n");
    EXPECT_EQ(folder.ui.rows, std::vector<std::string>{"作業啟動"});
}

TEST_F(RunLogTest, FileIsWrittenInTheAnsiCodePage) {
    test::ScopedEnv big5("VORLUND_CODEPAGE", std::string("CP950"));
    folder.log.WriteLog("備份完成");
    std::string bytes = test::ReadBytes(folder.files.runLog);
    // 備份完成 in Big5: B3 C6 A5 F7 A7 B9 A6 A8
    EXPECT_EQ(bytes, "2022-03-05 10:20:00 => \xB3\xC6\xA5\xF7\xA7\xB9\xA6\xA8\r\n");
}

TEST_F(RunLogTest, UnwritableLogPathLeavesOneQuietEntryAndTheRowStays) {
    folder.log.WriteLog("lost?", folder.File("missing-folder/x.LOG"));
    const std::string err = folder.ErrText();
    EXPECT_THAT(err, HasSubstr("處理程序: (WriteLog)"));
    EXPECT_EQ(folder.ui.boxes.size(), 0u);  // quiet: no box
    EXPECT_EQ(folder.ui.beeps, 0);
}

TEST_F(RunLogTest, LogPathFolderTakesTheGridLines) {
    test::TempDir other;
    folder.SetParam("LogPath", other.Str());
    folder.log.WriteFGLog("作業啟動");
    EXPECT_EQ(folder.log.LogFile(), other.File("vorlund.LOG"));
    EXPECT_THAT(test::ReadBytes(other.File("vorlund.LOG")), HasSubstr("作業啟動"));
}

TEST_F(RunLogTest, MissingLogPathFolderKeepsTheLineInTheProgramLogAndRowInGrid) {
    folder.SetParam("LogPath", folder.File("gone"));
    folder.log.WriteFGLog("作業啟動");
    EXPECT_EQ(Rows().size(), 1u);
    EXPECT_THAT(folder.ErrText(), HasSubstr("(WriteLog)"));
    EXPECT_THAT(folder.LogText(), HasSubstr("=> 作業啟動\r\n"));
}

TEST_F(RunLogTest, EmptyOrProgramFolderLogPathMeansTheProgramLog) {
    EXPECT_EQ(folder.log.LogFile(), folder.files.runLog);
    folder.SetParam("LogPath", "  " + folder.Path() + "/  ");
    EXPECT_EQ(folder.log.LogFile(), folder.files.runLog);
}

// Lines of every kind (the program's own "BackupTime=", a scheduler line written without a
// path, a grid line) go to the one file in the "LogPath" folder; nothing goes to the program
// folder's file.
TEST_F(RunLogTest, LogPathFolderTakesEveryRunLogLine) {
    test::TempDir other;
    folder.SetParam("LogPath", other.Str());
    InitParam(folder.Context());
    folder.log.WriteLog("Start Backup...");
    folder.log.WriteFGLog("資料庫備份", "PGSQL", "shop", "開始備份");
    const std::string text = platform::FromAnsi(test::ReadBytes(other.File("vorlund.LOG")));
    EXPECT_THAT(text, HasSubstr("=> BackupTime=05:00\r\n"));
    EXPECT_THAT(text, HasSubstr("=> Start Backup...\r\n"));
    EXPECT_THAT(text, HasSubstr("=> 資料庫備份,shop(PGSQL),開始備份\r\n"));
    EXPECT_FALSE(fs::exists(folder.files.runLog));
}

// A symbolic link planted at a log's name (by whoever may write in its folder) is refused, never
// followed: the file it points to is unchanged, the link stays a link, and the failure is
// handled as any other failed write (the run-log line falls back to the program's own file).
struct PlantedLinkCase {
    const char* what;
    bool logPathFolder;  // the run log lives in a "LogPath" folder
    bool atErrorLog;     // the link stands at the error log, else at the run log
};

class PlantedLogLinkTest : public RunLogTest,
                           public ::testing::WithParamInterface<PlantedLinkCase> {};

TEST_P(PlantedLogLinkTest, TargetIsUnchanged) {
    const PlantedLinkCase& c = GetParam();
    test::TempDir logs;
    test::TempDir outside;
    const std::string target = outside.File("victim");
    test::WriteBytes(target, "someone else's file\n");
    if (c.logPathFolder) folder.SetParam("LogPath", logs.Str());
    const std::string linked = c.atErrorLog ? folder.files.errorLog : folder.log.LogFile();
    fs::create_symlink(target, linked);

    folder.log.WriteFGLog("作業啟動");
    ErrLogQuiet("PlantedLink", RunError(kErrPathFileAccess, "a quiet entry"));

    EXPECT_EQ(test::ReadBytes(target), "someone else's file\n");
    EXPECT_TRUE(fs::is_symlink(linked));
    EXPECT_EQ(Rows().size(), 1u);
    if (c.atErrorLog) {
        EXPECT_THAT(platform::FromAnsi(test::ReadBytes(folder.log.LogFile())),
                    HasSubstr("=> 作業啟動"));
    } else {
        // The refused run-log line is told in the error log...
        EXPECT_THAT(folder.ErrText(), HasSubstr("處理程序: (WriteLog)"));
        // ...and, when it was meant for the "LogPath" folder, kept in the program's own file.
        if (c.logPathFolder) {
            EXPECT_THAT(folder.LogText(), HasSubstr("=> 作業啟動"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Logs, PlantedLogLinkTest,
                         ::testing::Values(PlantedLinkCase{"ProgramRunLog", false, false},
                                           PlantedLinkCase{"LogPathRunLog", true, false},
                                           PlantedLinkCase{"ErrorLog", false, true}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(RunLogTest, WriteTextAppendsWithoutTimeStamp) {
    WriteTEXT(platform::DefaultEnv(), "SET X=1", folder.File("a.bat"));
    WriteTEXT(platform::DefaultEnv(), "echo", folder.File("a.bat"));
    EXPECT_EQ(test::ReadBytes(folder.File("a.bat")), "SET X=1\r\necho\r\n");
    WriteTEXT(platform::DefaultEnv(), "x", folder.File("nope/a.bat"));
    EXPECT_THAT(folder.ErrText(), HasSubstr("(WriteTEXT)"));
    EXPECT_EQ(folder.ui.boxes.size(), 1u);
}

TEST_F(RunLogTest, DispElaMsgShowsFlashesAndBeeps) {
    folder.log.DispElaMsg("本作業30秒後自動啟動");
    EXPECT_EQ(folder.ui.status, "本作業30秒後自動啟動");
    EXPECT_EQ(folder.ui.floods, (std::vector<int>{100, 0}));
    EXPECT_EQ(folder.ui.beeps, 2);
    folder.log.DispElaMsg("x", 0);
    EXPECT_EQ(folder.ui.beeps, 2);
    EXPECT_EQ(folder.ui.status, "x");
}

}  // namespace
}  // namespace vorlund
