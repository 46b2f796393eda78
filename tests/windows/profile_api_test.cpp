// The settings store keeps an implementation of its own; on Windows it must read and write
// settings files exactly as the system's profile calls (GetPrivateProfileStringW,
// WritePrivateProfileStringW) do, files in the ANSI code page included.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "util/settings_store.h"
#include "win_support.h"

namespace vorlund {
namespace {

using wintest::FsPath;
using wintest::ReadAll;
using wintest::TempFolder;
using wintest::WriteAll;

// Turns UTF-8 into UTF-16 through FsPath, so the system calls get the same conversion the
// filesystem paths use.
std::wstring W(const std::string& utf8) { return FsPath(utf8).wstring(); }

// Copies the char8_t units of u8string one by one into a plain std::string.
std::string U(const std::wstring& wide) {
    const auto u8 = std::filesystem::path(wide).u8string();
    return std::string(u8.begin(), u8.end());
}

// The system's reading, with the buffer the store's limit stands for (255 bytes and the end).
std::string SystemRead(const std::string& file, const std::string& section,
                       const std::string& key) {
    // GetPrivateProfileStringW cuts a value to fit this buffer. So the "long value" case, 300
    // "v"s, checks that ReadINI cuts at the same place.
    wchar_t buffer[kIniValueMax + 1] = {};
    ::GetPrivateProfileStringW(W(section).c_str(), W(key).c_str(), L"", buffer, kIniValueMax + 1,
                               W(file).c_str());
    return U(buffer);
}

// "what" names the case in failure messages. The section and key are UTF-8 as passed to both
// readers.
struct ReadCase {
    const char* what;
    std::string fileUtf8;  // written to disk in the ANSI code page
    const char* section;
    const char* key;
};

// Each case is compared with whatever the system returns, not with a fixed value. So a missing key
// or section must give the same empty string the system's L"" default gives.
TEST(ProfileApiTest, ReadsAsTheSystemReads) {
    const std::vector<ReadCase> cases = {
        {"plain", "[Param]\r\nBackupPath=D:\\BackupData\r\n", "Param", "BackupPath"},
        {"case of section and key", "[PARAM]\r\nbackuppath=x\r\n", "Param", "BackupPath"},
        {"blanks around", "[Param]\r\n  Key  =  value with blanks  \r\n", "Param", "Key"},
        {"enclosing quotes", "[Param]\r\nKey=\"quoted value\"\r\n", "Param", "Key"},
        {"one quote only", "[Param]\r\nKey=\"open\r\n", "Param", "Key"},
        {"comment line", "[Param]\r\n;Key=no\r\nKey=yes\r\n", "Param", "Key"},
        {"first of two keys", "[Param]\r\nKey=first\r\nKey=second\r\n", "Param", "Key"},
        {"equals inside", "[Param]\r\nConn=a=b;c=d\r\n", "Param", "Conn"},
        {"Chinese value", "[Param]\r\nCorpName=備份公司\r\n", "Param", "CorpName"},
        {"Chinese key", "[參數]\r\n名稱=值\r\n", "參數", "名稱"},
        {"empty value", "[Param]\r\nKey=\r\n", "Param", "Key"},
        {"missing key", "[Param]\r\nOther=1\r\n", "Param", "Key"},
        {"missing section", "[Other]\r\nKey=1\r\n", "Param", "Key"},
        {"key of the next section", "[Param]\r\n[Next]\r\nKey=1\r\n", "Param", "Key"},
        {"line feeds only", "[Param]\nKey=lf\n", "Param", "Key"},
        {"no line end at the end", "[Param]\r\nKey=last", "Param", "Key"},
        {"blanks in the section line", "[ Param ]\r\nKey=1\r\n", "Param", "Key"},
        {"long value", "[Param]\r\nKey=" + std::string(300, 'v') + "\r\n", "Param", "Key"},
    };
    TempFolder dir;
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets a file of its own, so no case reads another's contents.
        const std::string file = dir.File("case" + std::to_string(n++) + ".ini");
        // The file holds ANSI code-page bytes, not UTF-8. The Chinese cases need a code page that
        // can hold those characters.
        WriteAll(file, platform::ToAnsi(c.fileUtf8));
        EXPECT_EQ(ReadINI(platform::DefaultEnv(), file, c.section, c.key),
                  SystemRead(file, c.section, c.key))
            << c.what;
    }
}

// The file's lines without the empty ones: wine's profile code writes the file anew from what
// it read and drops them, where Windows' (and the store) keep them as they were.
std::vector<std::string> LinesWithText(const std::string& bytes) {
    // Splits only at "\r\n": a bare "\n" stays inside a line. The text after the last "\r\n" is
    // kept, and empty lines are skipped. For example, "a\r\n\r\nb" gives {"a", "b"}.
    std::vector<std::string> lines;
    size_t start = 0;
    // When no "\r\n" remains, end is set to the size, so start moves past the end and the loop
    // stops.
    for (size_t end; start < bytes.size(); start = end + 2) {
        end = bytes.find("\r\n", start);
        if (end == std::string::npos) end = bytes.size();
        if (end > start) lines.push_back(bytes.substr(start, end - start));
    }
    return lines;
}

// An empty "before" means no file is written first, so the "new file" case starts from nothing.
struct WriteCase {
    const char* what;
    std::string before;  // UTF-8; empty: no file
    const char* section;
    const char* key;
    std::string value;
};

// The same change is made to two copies of the same starting bytes: one by WriteINI and one by
// WritePrivateProfileStringW. The results must match line for line.
TEST(ProfileApiTest, WritesAsTheSystemWrites) {
    const std::vector<WriteCase> cases = {
        {"new file", "", "Param", "BackupPath", "D:\\BackupData"},
        {"changed key", "[Param]\r\nKey=old\r\nOther=1\r\n", "Param", "Key", "new"},
        {"new key in a section", "[Param]\r\nOther=1\r\n\r\n[Next]\r\nX=2\r\n", "Param", "Key",
         "v"},
        {"new section", "[Param]\r\nKey=1\r\n", "Next", "Key", "2"},
        {"key of another case", "[PARAM]\r\nkey=old\r\n", "Param", "Key", "new"},
        {"comments kept", ";top\r\n[Param]\r\n;note\r\nKey=old\r\n", "Param", "Key", "new"},
        {"Chinese value", "[Param]\r\nKey=old\r\n", "Param", "CorpName", "備份公司"},
    };
    TempFolder dir;
    int n = 0;
    for (const auto& c : cases) {
        // n goes up only on the next line, so "ours" and "system" of one case share a number.
        const std::string ours = dir.File("ours" + std::to_string(n) + ".ini");
        const std::string system = dir.File("system" + std::to_string(n++) + ".ini");
        if (!c.before.empty()) {
            WriteAll(ours, platform::ToAnsi(c.before));
            WriteAll(system, platform::ToAnsi(c.before));
        }
        WriteINI(platform::DefaultEnv(), ours, c.section, c.key, c.value);
        ASSERT_TRUE(::WritePrivateProfileStringW(W(c.section).c_str(), W(c.key).c_str(),
                                                 W(c.value).c_str(), W(system).c_str()))
            << c.what;
        // The two files are compared without their empty lines, because wine's writer drops them.
        EXPECT_EQ(LinesWithText(ReadAll(ours)), LinesWithText(ReadAll(system))) << c.what;
        // The file WriteINI made must give back the value both to ReadINI and to the system's
        // reader.
        EXPECT_EQ(ReadINI(platform::DefaultEnv(), ours, c.section, c.key), c.value) << c.what;
        EXPECT_EQ(SystemRead(ours, c.section, c.key), c.value) << c.what;
    }
}

}  // namespace
}  // namespace vorlund
