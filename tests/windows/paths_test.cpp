// Paths as a Windows site writes them: drive letters, backslashes, and the program's own "/"
// mixed in (the program joins with "/", which Windows takes as a separator too).
#include <gtest/gtest.h>

#include <string>

#include "util/path_helpers.h"
#include "win_support.h"

namespace vorlund {
namespace {

// Each case gives a path, that path after AddBackslash with "\\", its folder, and its file name. A
// separator is added even after a file name but not doubled after one that is already there. The
// folder is cut at the last "\\" or "/", whichever comes later, and loses that separator:
// "D:\\BackupData/7/shop.backup" gives "D:\\BackupData/7", a root gives "C:", and a bare name
// gives "".
TEST(WindowsPathsTest, SeparatorsAndFolders) {
    struct Case {
        std::string path, withSeparator, folder, name;
    };
    const Case cases[] = {
        {"C:\\", "C:\\", "C:", ""},
        {"C:\\Bak", "C:\\Bak\\", "C:", "Bak"},
        {"C:\\Program Files\\PostgreSQL\\9.5\\bin\\pg_dump.exe",
         "C:\\Program Files\\PostgreSQL\\9.5\\bin\\pg_dump.exe\\",
         "C:\\Program Files\\PostgreSQL\\9.5\\bin", "pg_dump.exe"},
        {"D:\\BackupData/7/shop.backup", "D:\\BackupData/7/shop.backup\\", "D:\\BackupData/7",
         "shop.backup"},
        {"shop.backup", "shop.backup\\", "", "shop.backup"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AddBackslash(c.path, "\\"), c.withSeparator) << c.path;
        EXPECT_EQ(GetPath(c.path), c.folder) << c.path;
        EXPECT_EQ(GetFileName(c.path), c.name) << c.path;
    }
}

// The same folder is tried three ways: as TempFolder gives it, with every "/" turned into "\\",
// and with a trailing backslash as well.
TEST(WindowsPathsTest, FilesAndFoldersByEitherSeparator) {
    wintest::TempFolder dir;
    wintest::WriteAll(dir.File("a.txt"), "x");
    std::string backslashed = dir.Path();
    for (char& c : backslashed)
        if (c == '/') c = '\\';
    for (const std::string& folder : {dir.Path(), backslashed, backslashed + "\\"}) {
        EXPECT_TRUE(DirExists(folder)) << folder;
        EXPECT_FALSE(FileExists(folder)) << folder;
        EXPECT_TRUE(FileExists(AddBackslash(folder, "\\") + "a.txt")) << folder;
        // AddBackslash with its default separator must also yield a path that finds the file,
        // whichever separator that default adds.
        EXPECT_TRUE(FileExists(AddBackslash(folder) + "a.txt")) << folder;
        EXPECT_FALSE(DirExists(AddBackslash(folder) + "a.txt")) << folder;
    }
    // An empty path is never a folder.
    EXPECT_FALSE(DirExists(""));
    EXPECT_FALSE(FileExists(dir.File("missing.txt")));
}

}  // namespace
}  // namespace vorlund
