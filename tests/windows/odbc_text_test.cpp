// Text through ODBC on Windows: the data layer's UTF-8 goes to the wide ODBC calls as the
// UTF-16 Windows itself makes of it, and comes back unchanged. Wine has no ODBC driver of its
// own: its driver manager hands the calls to the build machine's unixODBC, whose SQLite driver
// answers them, so a real statement with Chinese text goes through the wide calls there.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>

#include "data/connection.h"
#include "data/odbc_detail.h"
#include "platform/win32_common.h"
#include "win_support.h"

namespace vorlund {
namespace {

const struct {
    const char* label;
    std::string utf8;
} kTexts[] = {
    {"ascii", "SELECT 1"},
    {"traditional_chinese", "INSERT INTO 代碼 VALUES ('現金')"},
    {"greek", "κατάστημα"},
    {"latin_marks", "café äöü"},
    {"beyond_16_bits", "db-\xF0\x9F\x93\xA6-\xF0\xA0\x80\x80"},
    {"empty", ""},
};

TEST(OdbcTextTest, TheDataLayersUtf16IsWindowsOwnAndComesBackUnchanged) {
    for (const auto& c : kTexts) {
        SCOPED_TRACE(c.label);
        const std::basic_string<SQLWCHAR> wide = odbc::ToWide(c.utf8);
        const std::wstring windows = platform::win32::Wide(c.utf8);
        ASSERT_EQ(wide.size(), windows.size());
        EXPECT_TRUE(std::equal(wide.begin(), wide.end(), windows.begin()));
        EXPECT_EQ(odbc::FromWide(wide.data(), wide.size()), c.utf8);
    }
}

// The build machine's path of a folder wine shows as a Windows path (wine's own export).
std::string HostPathOf(const std::string& windowsPath) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr) return {};
    char* name = unixName(platform::win32::Wide(windowsPath).c_str());
    if (name == nullptr) return {};
    std::string path(name);
    ::HeapFree(::GetProcessHeap(), 0, name);
    return path;
}

TEST(OdbcTextTest, ChineseStatementsReachTheBuildMachinesSqliteDriverThroughWine) {
    wintest::TempFolder dir;
    const std::string database = HostPathOf(dir.File("zh.db"));
    ASSERT_FALSE(database.empty()) << "not under wine";
    Connection cn;
    cn.Open("DRIVER={SQLite3};DATABASE=" + database + ";");
    cn.Execute("CREATE TABLE 代碼 (Dscp varchar(20))");
    cn.Execute("INSERT INTO 代碼 VALUES ('現金')");
    Command cmd(cn, "SELECT Dscp FROM 代碼 WHERE Dscp = '現金' AND Dscp <> ?");
    Recordset& rs = cmd.Execute({std::string("信用卡")});
    ASSERT_FALSE(rs.Eof());
    EXPECT_EQ(rs.Text(0), "現金");
}

}  // namespace
}  // namespace vorlund
