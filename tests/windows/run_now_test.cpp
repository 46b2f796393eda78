// The program itself under wine: `vorlund.exe --home DIR --run-now` backs up one PostgreSQL
// entry through a test stand-in for pg_dump.exe (pg_dump cannot run here; the stand-in writes
// a real archive made by pg_dump), writes the run-log lines the Linux program writes for the
// same run, records the file in the day folder's manifest, and `--verify` checks it; with
// program and backup folders of ASCII, Chinese and Greek names (a Greek name is beyond the
// Big5 code page: it reaches the program only through the wide command line).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "backup/manifest.h"
#include "platform/env.h"
#include "platform/platform.h"
#include "win_support.h"

namespace vorlund {
namespace {

using wintest::FsPath;
using wintest::HelperPath;
using wintest::ReadAll;
using wintest::TempFolder;
using wintest::WriteAll;
namespace fs = std::filesystem;

// What the Linux program writes to its run log for the same run (the same settings and list, a
// stand-in pg_dump that writes the same archive), read from its log with the same names put in.
const std::vector<std::string> kLinuxRunLog = {
    "<time> => BackupTime=05:00",
    "<time> => RebootTime=",
    "<time> => 重要訊息,本作業必需在資料庫主機上執行",
    "<time> => Start Backup...",
    "<time> => 資料庫備份,shop(PGSQL),開始備份",
    R"(<time> => CMD:'<pg_dump>' '-F' 'c' '-h' 'localhost' '-p' '5432' '-U' 'backup' )"
    R"('--no-password' '-f' '<backups>/<day>/shop.backup.tmp' )"
    R"('--dbname=dbname='\''shop'\''')",
    "<time> => 資料庫備份,shop(PGSQL),備份檔驗證完成",
    "<time> => 資料庫備份,shop(PGSQL),備份完成",
};

std::string Replaced(std::string text, const std::string& what, const std::string& by) {
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += by.size())
        text.replace(at, what.size(), by);
    return text;
}

// The names of the program folder and of the backup folder (which the settings hold in the ANSI
// code page, so it keeps to characters of Big5).
struct FolderNames {
    const char* label;
    std::string home;
    std::string backups;
};

void PrintTo(const FolderNames& names, std::ostream* out) { *out << names.label; }

class RunNowOnWindowsTest : public ::testing::TestWithParam<FolderNames> {
  protected:
    void SetUp() override {
        home_ = root_.File(GetParam().home);
        fs::create_directory(FsPath(home_));
        backups_ = root_.File(GetParam().backups);
        fs::create_directory(FsPath(backups_));
        // The stand-in under the names of both programs: pg_restore is found beside pg_dump.
        fs::create_directory(FsPath(root_.File("bin")));
        pgDump_ = root_.File("bin/pg_dump.exe");
        for (const std::string& name : {pgDump_, root_.File("bin/pg_restore.exe")})
            fs::copy_file(FsPath(HelperPath(VORLUND_FAKE_PG_DUMP)), FsPath(name));
        // The settings and the list as the operator leaves them, in the ANSI code page.
        WriteAll(Home("vorlund.INI"),
                 platform::ToAnsi("[Param]\r\nPG_Dump=" + pgDump_ + "\r\nBackupPath=" + backups_ +
                                  "\r\nVerifyBackup=N\r\n"));
        WriteAll(Home("DBBakList.txt"), "PGSQL,shop,backup,\r\n");
    }

    std::string Home(const std::string& name) const { return home_ + "/" + name; }

    int Run(const std::vector<std::string>& mode, std::string* output = nullptr) {
        platform::ProcessSpec launch;
        launch.argv = {wintest::ProgramPath(), "--home", home_};
        launch.argv.insert(launch.argv.end(), mode.begin(), mode.end());
        launch.setEnv["VORLUND_FAKE_ARCHIVE"] = Archive();
        launch.setEnv["VORLUND_FAKE_ARGS"] = root_.File("pg_dump.args");
        launch.stdoutFile = root_.File("out.txt");
        launch.mergeStderr = true;
        const int code = wintest::RunToEnd(launch);
        if (output) *output = ReadAll(root_.File("out.txt"));
        return code;
    }

    static std::string Archive() { return wintest::HostPath(VORLUND_PG_ARCHIVE_FIXTURE); }

    // The run log's lines, their time stamps, the program folder, the stand-in's path and the
    // weekday's folder replaced by names, so that they read as on any machine on any day.
    std::vector<std::string> RunLogLines() const {
        const std::string text = platform::FromAnsi(ReadAll(Home("vorlund.LOG")));
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            line = std::regex_replace(line, std::regex(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})"),
                                      "<time>");
            line = Replaced(Replaced(line, pgDump_, "<pg_dump>"), backups_, "<backups>");
            lines.push_back(std::regex_replace(line, std::regex("/[1-7]/"), "/<day>/"));
        }
        return lines;
    }

    // Every backup file the run left (below the backup folder), manifests apart.
    std::vector<fs::path> BackupFiles() const {
        std::vector<fs::path> files;
        for (const auto& e : fs::recursive_directory_iterator(FsPath(backups_))) {
            if (e.is_regular_file() && e.path().filename() != kManifestFile)
                files.push_back(e.path());
        }
        return files;
    }

    TempFolder root_;
    std::string home_;
    std::string backups_;
    std::string pgDump_;
};

TEST_P(RunNowOnWindowsTest, BacksUpOnePostgresEntryWithTheRunLogLinesOfLinux) {
    std::string output;
    ASSERT_EQ(Run({"--run-now"}, &output), 0) << output;

    const std::vector<fs::path> files = BackupFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename(), "shop.backup");
    const std::string backup = wintest::Utf8(files[0]);
    EXPECT_EQ(ReadAll(backup), ReadAll(Archive()));

    // pg_dump was handed the file the program had made and held (its temporary name beside
    // the final one), never the final name.
    const std::string args = ReadAll(root_.File("pg_dump.args"));
    EXPECT_NE(args.find("-f\n"), std::string::npos) << args;
    EXPECT_EQ(args.find("<held file>"), std::string::npos) << args;
    EXPECT_NE(args.find("shop.backup.tmp\n"), std::string::npos) << args;

    EXPECT_EQ(RunLogLines(), kLinuxRunLog);

    // The manifest names the file, and --verify agrees with it.
    EXPECT_EQ(ReadManifest(platform::DefaultEnv(), wintest::Utf8(files[0].parent_path())).size(),
              1u);
    EXPECT_EQ(Run({"--verify"}, &output), 0) << output;

    // The day's second run promotes its file and keeps the first as the previous generation.
    ASSERT_EQ(Run({"--run-now"}, &output), 0) << output;
    std::vector<std::string> names;
    for (const fs::path& file : BackupFiles()) {
        names.push_back(wintest::Utf8(file.filename()));
        EXPECT_EQ(ReadAll(wintest::Utf8(file)), ReadAll(Archive())) << names.back();
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"shop.backup", "shop_OLD.backup"}));
    EXPECT_EQ(ReadManifest(platform::DefaultEnv(), wintest::Utf8(files[0].parent_path())).size(),
              2u);
    EXPECT_EQ(Run({"--verify"}, &output), 0) << output;

    // A changed byte is found.
    ASSERT_FALSE(platform::DefaultEnv().OverwriteFirstByte(backup, 'X'));
    EXPECT_EQ(Run({"--verify"}, &output), 1) << output;
    EXPECT_NE(output.find("FAILED"), std::string::npos) << output;
}

TEST_P(RunNowOnWindowsTest, AnotherCopyHoldingTheFolderIsSaidAndNothingRuns) {
    std::optional<platform::InstanceLock> held = platform::DefaultEnv().TryLockProgramFolder(home_);
    ASSERT_TRUE(held && held->Held());
    std::string output;
    EXPECT_EQ(Run({"--run-now"}, &output), 3);
    EXPECT_NE(output.find("another copy is running"), std::string::npos) << output;
    EXPECT_TRUE(BackupFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Folders, RunNowOnWindowsTest,
    ::testing::Values(FolderNames{"ascii", "home", "backups"},
                      FolderNames{"chinese", "程式 資料夾", "D 備份"},
                      FolderNames{"greek_and_chinese", "Πρόγραμμα 程式", "備份"}),
    [](const ::testing::TestParamInfo<FolderNames>& info) { return info.param.label; });

}  // namespace
}  // namespace vorlund
