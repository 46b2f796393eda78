#include "util/path_helpers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace vorlund {
namespace {
namespace fs = std::filesystem;

struct TextCase {
    std::string input;
    std::string expected;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << "\"" << c.input << "\""; }

// ---- AddBackslash ----------------------------------------------------------------------------

struct AddCase {
    std::string path;
    std::string separator;
    std::string expected;
};

class AddBackslashTest : public ::testing::TestWithParam<AddCase> {};

TEST_P(AddBackslashTest, Rule) {
    EXPECT_EQ(AddBackslash(GetParam().path, GetParam().separator), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, AddBackslashTest,
                         ::testing::Values(AddCase{"C:\\", "\\", "C:\\"},
                                           AddCase{"C:\\Bak", "\\", "C:\\Bak\\"},
                                           AddCase{"", "\\", ""},
                                           AddCase{"/var/backups", "/", "/var/backups/"},
                                           AddCase{"/var/backups/", "/", "/var/backups/"},
                                           // Only the given separator counts as already there.
                                           AddCase{"/var/backups/", "\\", "/var/backups/\\"}));

TEST(AddBackslashTest, DefaultSeparatorIsThePlatformOne) {
    EXPECT_EQ(AddBackslash("/srv/bak"), "/srv/bak/");
}

// ---- GetPath / GetFileName / GetFileNameNoExt / GetFileExt --------------------------------

class GetPathTest : public ::testing::TestWithParam<TextCase> {};
TEST_P(GetPathTest, Rule) { EXPECT_EQ(GetPath(GetParam().input), GetParam().expected); }
INSTANTIATE_TEST_SUITE_P(
    Table, GetPathTest,
    ::testing::Values(TextCase{"C:\\Program Files\\PostgreSQL\\9.5\\bin\\pg_dump.exe",
                               "C:\\Program Files\\PostgreSQL\\9.5\\bin"},
                      TextCase{"pg_dump.exe", ""}, TextCase{"", ""},
                      TextCase{"/usr/lib/postgresql/15/bin/pg_dump", "/usr/lib/postgresql/15/bin"},
                      TextCase{"D:/Shop\\POS.MDB", "D:/Shop"},
                      TextCase{"D:\\Shop/POS.MDB", "D:\\Shop"},
                      // The first character is the last separator: nothing before it.
                      TextCase{"\\file.txt", ""}, TextCase{"/file.txt", ""},
                      TextCase{"C:\\Bak\\", "C:\\Bak"}));

class GetFileNameTest : public ::testing::TestWithParam<TextCase> {};
TEST_P(GetFileNameTest, Rule) { EXPECT_EQ(GetFileName(GetParam().input), GetParam().expected); }
INSTANTIATE_TEST_SUITE_P(Table, GetFileNameTest,
                         ::testing::Values(TextCase{"D:/Shop/POS.MDB", "POS.MDB"},
                                           TextCase{"C:\\Shop\\POS.MDB", "POS.MDB"},
                                           TextCase{"POS.MDB", "POS.MDB"}, TextCase{"", ""},
                                           TextCase{"C:\\Bak\\", ""},
                                           TextCase{"C:\\a/b\\c.txt", "c.txt"}));

class GetFileNameNoExtTest : public ::testing::TestWithParam<TextCase> {};
TEST_P(GetFileNameNoExtTest, Rule) {
    EXPECT_EQ(GetFileNameNoExt(GetParam().input), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Table, GetFileNameNoExtTest,
                         ::testing::Values(TextCase{"ZEL.backup", "ZEL"}, TextCase{"a.b.c", "a.b"},
                                           TextCase{"noext", "noext"}, TextCase{"", ""},
                                           TextCase{"POS.", "POS"}, TextCase{".hidden", ""},
                                           // Not stopped by separators: names only.
                                           TextCase{"C:\\v1.2\\file", "C:\\v1"}));

class GetFileExtTest : public ::testing::TestWithParam<TextCase> {};
TEST_P(GetFileExtTest, Rule) { EXPECT_EQ(GetFileExt(GetParam().input), GetParam().expected); }
INSTANTIATE_TEST_SUITE_P(Table, GetFileExtTest,
                         ::testing::Values(TextCase{"POS.MDB", "MDB"}, TextCase{"POS.", ""},
                                           TextCase{"POS", ""}, TextCase{"", ""},
                                           TextCase{"a.b.backup", "backup"},
                                           TextCase{".ini", "ini"}));

// ---- SQLQuote / SQLQuoteStr -----------------------------------------------------------------

struct QuoteCase {
    std::optional<std::string> value;
    std::string expected;
};

class SqlQuoteTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(SqlQuoteTest, BothFormsGiveTheSameLiteral) {
    EXPECT_EQ(SQLQuote(GetParam().value), GetParam().expected);
    EXPECT_EQ(SQLQuoteStr(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SqlQuoteTest,
    ::testing::Values(QuoteCase{"  O'Neil ", "'O''Neil'"}, QuoteCase{"", "''"},
                      QuoteCase{std::nullopt, "''"}, QuoteCase{"plain", "'plain'"},
                      QuoteCase{"'", "''''"}, QuoteCase{"a''b", "'a''''b'"}, QuoteCase{"   ", "''"},
                      // Only blanks are trimmed; a tab stays part of the value.
                      QuoteCase{"\tx\t", "'\tx\t'"},
                      // An injection attempt stays inside one literal.
                      QuoteCase{"x'; DROP TABLE t; --", "'x''; DROP TABLE t; --'"},
                      QuoteCase{"台北 ", "'台北'"}));

// ---- DirExists / FileExists ------------------------------------------------------------------

struct ExistsCase {
    const char* what;
    bool isDir;
    bool isFile;
};

class ExistsTest : public ::testing::TestWithParam<ExistsCase> {
  protected:
    test::TempDir dir;

    std::string Make(const std::string& what) {
        if (what == "empty") return "";
        if (what == "missing") return dir.File("missing");
        if (what == "file") {
            test::WriteBytes(dir.File("f.txt"), "x");
            return dir.File("f.txt");
        }
        if (what == "unreadable file") {
            test::WriteBytes(dir.File("locked.txt"), "x");
            fs::permissions(dir.File("locked.txt"), fs::perms::none);
            return dir.File("locked.txt");
        }
        if (what == "folder") return dir.Str();
        if (what == "folder with separator") return dir.Str() + "/";
        if (what == "link to folder") {
            fs::create_directory_symlink(dir.Path(), dir.File("dirlink"));
            return dir.File("dirlink");
        }
        if (what == "dangling link") {
            fs::create_symlink(dir.File("gone"), dir.File("dangling"));
            return dir.File("dangling");
        }
        if (what == "below a file") {
            test::WriteBytes(dir.File("f.txt"), "x");
            return dir.File("f.txt/inner");
        }
        return "?";
    }
};

TEST_P(ExistsTest, Answers) {
    const std::string path = Make(GetParam().what);
    EXPECT_EQ(DirExists(path), GetParam().isDir);
    EXPECT_EQ(FileExists(path), GetParam().isFile);
}

INSTANTIATE_TEST_SUITE_P(Table, ExistsTest,
                         ::testing::Values(ExistsCase{"empty", false, false},
                                           ExistsCase{"missing", false, false},
                                           ExistsCase{"file", false, true},
                                           ExistsCase{"unreadable file", false, true},
                                           ExistsCase{"folder", true, false},
                                           ExistsCase{"folder with separator", true, false},
                                           ExistsCase{"link to folder", true, false},
                                           ExistsCase{"dangling link", false, false},
                                           ExistsCase{"below a file", false, false}),
                         [](const auto& info) {
                             std::string n = info.param.what;
                             for (char& c : n)
                                 if (c == ' ') c = '_';
                             return n;
                         });

// ---- Text helpers ----------------------------------------------------------------------------

TEST(TextHelpersTest, TrimTakesBlanksOnlyAndUpperTouchesAsciiOnly) {
    EXPECT_EQ(TrimText("  a b  "), "a b");
    EXPECT_EQ(TrimText("   "), "");
    EXPECT_EQ(TrimText("\ta\t"), "\ta\t");
    EXPECT_EQ(UpperText("pgsql"), "PGSQL");
    EXPECT_EQ(UpperText("mdb 資料"), "MDB 資料");
}

// Names and messages reach logs and terminals through this: no control character may pass.
class EscapeControlCharsTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(EscapeControlCharsTest, LeavesNoControlCharacter) {
    const std::string out = EscapeControlChars(GetParam().input);
    EXPECT_EQ(out, GetParam().expected);
    for (size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        EXPECT_FALSE(c < 0x20 || c == 0x7f) << "byte " << i;
        if (c == 0xc2 && i + 1 < out.size()) {
            EXPECT_FALSE(static_cast<unsigned char>(out[i + 1]) <= 0x9f) << "C1 at " << i;
        }
    }
    // Already escaped text stays as it is, so a second pass changes nothing.
    EXPECT_EQ(EscapeControlChars(out), out);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EscapeControlCharsTest,
    ::testing::Values(TextCase{"ZEL", "ZEL"}, TextCase{"資料 a\\b", "資料 a\\b"},
                      TextCase{"x\r\n2026-01-01 00:00:00 => 備份完成",
                               "x\\r\\n2026-01-01 00:00:00 => 備份完成"},
                      TextCase{"a\x1b[31mred\x1b[0m", "a\\x1b[31mred\\x1b[0m"},
                      TextCase{"tab\there", "tab\\there"},
                      TextCase{std::string("nul\0x", 5), "nul\\x00x"},
                      TextCase{"bell\a del\x7f", "bell\\x07 del\\x7f"},
                      TextCase{"csi\xc2\x9b"
                               "2J next\xc2\x85",
                               "csi\\u009b2J next\\u0085"},
                      // U+00A0 and U+00E9 are no controls; a lone 0xC2 at the end stays.
                      TextCase{"\xc2\xa0\xc3\xa9\xc2", "\xc2\xa0\xc3\xa9\xc2"}));

}  // namespace
}  // namespace vorlund
