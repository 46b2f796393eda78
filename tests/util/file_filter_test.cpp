#include "util/file_filter.h"

#include <gtest/gtest.h>

namespace vorlund {
namespace {

TEST(MakeFilter, EverySeparatorBecomesNul) {
    static const char kExpected[] = "MDB資料庫(*.mdb)\0*.mdb";
    EXPECT_EQ(MakeFilter("MDB資料庫(*.mdb)|*.mdb"), std::string(kExpected, sizeof kExpected - 1));
    EXPECT_EQ(MakeFilter("a|b|c|d"), std::string("a\0b\0c\0d", 7));
    EXPECT_EQ(MakeFilter(""), "");
}

TEST(DialogNameFilters, PairsBecomeDescriptionAndBlankSeparatedPatterns) {
    struct Case {
        const char* filter;
        std::vector<std::string> expected;
    } cases[] = {
        // A description ending in its own patterns shows them once.
        {"MDB資料庫(*.mdb)|*.mdb", {"MDB資料庫(*.mdb)"}},
        {"備份檔(*.bak *.backup)|*.backup;*.bak|all|*.*", {"備份檔(*.backup *.bak)", "all (*.*)"}},
        {"PG_Dump執行檔(*.exe)|*.exe", {"PG_Dump執行檔(*.exe)"}},
        {"PG_Dump執行檔(pg_dump)|pg_dump|all|*", {"PG_Dump執行檔(pg_dump)", "all (*)"}},
        // Parentheses naming other patterns are part of the description.
        {"SQLDMO函式庫(*.dll)|*.so", {"SQLDMO函式庫(*.dll) (*.so)"}},
        {"說明(舊版)|*.txt", {"說明(舊版) (*.txt)"}},
        // A description without its pattern still lists every file.
        {"everything", {"everything (*)"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(DialogNameFilters(c.filter), c.expected) << c.filter;
}

TEST(FileTypeNameTest, FoldersAccessFilesAndExtensionsInChinese) {
    struct Case {
        bool folder;
        const char* name;
        const char* type;
    } cases[] = {
        {true, "data.mdb", "資料夾"},        {false, "SHOP.MDB", "Access 資料庫"},
        {false, "a.accdb", "Access 資料庫"}, {false, "zel.backup", "PostgreSQL 備份檔"},
        {false, "libtdsodbc.so", "SO 檔案"}, {false, "pg_dump", "檔案"},
        {false, ".bashrc", "檔案"},          {false, "trailing.", "檔案"},
    };
    for (const Case& c : cases) EXPECT_EQ(FileTypeName(c.folder, c.name), c.type) << c.name;
}

}  // namespace
}  // namespace vorlund
