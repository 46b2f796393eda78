// The files the program writes for the operator are in the system's ANSI code page: CP950 on a
// Traditional Chinese Windows (the tests run with LANG=zh_TW.UTF-8, which gives wine that code
// page).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "backuplist/backup_list.h"
#include "platform/env.h"
#include "win_support.h"

namespace vorlund {
namespace {

using wintest::ReadAll;
using wintest::TempFolder;

// "備份" and "備份檔驗證" in Big5 (CP950).
const std::string kBackupBig5 = "\xB3\xC6\xA5\xF7";
const std::string kVerifyBig5 = "\xB3\xC6\xA5\xF7\xC0\xC9\xC5\xE7\xC3\xD2";

TEST(CodePageTest, TheSystemsAnsiCodePageIsTheFilesCodePage) {
    ASSERT_EQ(::GetACP(), 950u) << "run the Windows tests with LANG=zh_TW.UTF-8";
    platform::ResetCodePageCache();
    EXPECT_EQ(platform::AnsiCodePage(), "CP950");
    EXPECT_EQ(platform::ToAnsi("備份檔驗證"), kVerifyBig5);
    EXPECT_EQ(platform::FromAnsi(kVerifyBig5), "備份檔驗證");
    EXPECT_EQ(platform::ToAnsi("plain ASCII"), "plain ASCII");
    // A character CP950 lacks becomes '?', never a look-alike.
    EXPECT_EQ(platform::ToAnsi("a\xF0\x9F\x93\xA6"
                               "b"),
              "a?b");
}

TEST(CodePageTest, TheCodePageSettingWins) {
    ::SetEnvironmentVariableW(L"VORLUND_CODEPAGE", L"UTF-8");
    platform::ResetCodePageCache();
    EXPECT_EQ(platform::ToAnsi("備份"), "備份");
    ::SetEnvironmentVariableW(L"VORLUND_CODEPAGE", nullptr);
    platform::ResetCodePageCache();
    EXPECT_EQ(platform::ToAnsi("備份"), kBackupBig5);
}

TEST(CodePageTest, TheListFileIsWrittenAndReadInCp950) {
    TempFolder home;
    platform::DefaultEnv().SetHomeOverride(home.Path());
    BackupList list;
    list.Append(BackupEntry{"PGSQL", "備份", "使用者", ""});
    list.Append(BackupEntry{"MDB", "D:\\資料\\shop.mdb", "", ""});
    SaveBackupList(platform::DefaultEnv(), home.File(kBackupListFileName), list);
    const std::string bytes = ReadAll(home.File(kBackupListFileName));
    EXPECT_EQ(bytes, "PGSQL," + kBackupBig5 + "," + platform::ToAnsi("使用者") + ",\r\nMDB,D:\\" +
                         platform::ToAnsi("資料") + "\\shop.mdb,,\r\n");
    BackupList read;
    LoadBackupList(platform::DefaultEnv(), home.File(kBackupListFileName), read);
    ASSERT_EQ(read.Count(), 2u);
    EXPECT_EQ(read.Entries()[0].name, "備份");
    EXPECT_EQ(read.Entries()[0].login, "使用者");
    EXPECT_EQ(read.Entries()[1].name, "D:\\資料\\shop.mdb");
    platform::DefaultEnv().SetHomeOverride("");
}

}  // namespace
}  // namespace vorlund
