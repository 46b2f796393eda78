/*
 * Tests the INI read and write functions and the per-user settings layer against real files in a
 * temporary folder, checking both the value read back and the exact bytes left on disk. IniTest
 * gives each test a fresh folder, a VORLUND.INI path in it and the UTF-8 code page through
 * VORLUND_CODEPAGE, and tests that need CP950 set that variable themselves. Parameterised suites
 * cover case-blind section and key names and the 255-byte read cut, including a wide character
 * that straddles the cut. UserSettingsTest points XDG_CONFIG_HOME at its folder so the settings
 * file lands there, then checks the registry-style calls by reading that file with ReadINI.
 */
#include "util/settings_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace vorlund {
namespace {
namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

using test::ScopedEnv;

class IniTest : public ::testing::Test {
  protected:
    TempDir dir;
    // Members are built in declaration order, so the code page is set after the folder exists and
    // before any test body runs, and it stays set for the fixture's lifetime.
    ScopedEnv utf8{"VORLUND_CODEPAGE", std::string("UTF-8")};
    // Only a path: the file does not exist yet, which is why a first WriteINI in a test creates
    // it.
    std::string ini = dir.File("VORLUND.INI");
};

// ---- Case of section and key ---------------------------------------------------------------

struct CaseSpelling {
    const char* section;
    const char* key;
};

class IniCaseTest : public IniTest, public ::testing::WithParamInterface<CaseSpelling> {};

// The value is written under one spelling and read back under each parameter's spelling, so all
// four spellings must find it.
TEST_P(IniCaseTest, WrittenAsParamFoundUnderAnySpelling) {
    WriteINI(platform::DefaultEnv(), ini, "Param", "BackupTime", "05:00");
    EXPECT_EQ(ReadINI(platform::DefaultEnv(), ini, GetParam().section, GetParam().key), "05:00");
}

// The exact bytes show that the rewrite changed the value in place and kept the first spelling of
// both section and key, rather than adding a line under the parameter's spelling.
TEST_P(IniCaseTest, RewriteUnderAnotherSpellingReplacesTheOneLine) {
    WriteINI(platform::DefaultEnv(), ini, "Param", "BackupTime", "05:00");
    WriteINI(platform::DefaultEnv(), ini, GetParam().section, GetParam().key, "06:30");
    EXPECT_EQ(ReadBytes(ini), "[Param]\r\nBackupTime=06:30\r\n")
        << "a second section or key line means the spellings were taken for different names";
}

// The first case uses the written spelling itself and serves as the baseline for the other three.
INSTANTIATE_TEST_SUITE_P(Spellings, IniCaseTest,
                         ::testing::Values(CaseSpelling{"Param", "BackupTime"},
                                           CaseSpelling{"PARAM", "BACKUPTIME"},
                                           CaseSpelling{"param", "backuptime"},
                                           CaseSpelling{"pArAm", "BackUpTime"}));

// This is the reverse direction: the file is in upper case and the lookup uses mixed case.
TEST_F(IniTest, HandWrittenUpperCaseFileIsReadWithMixedCase) {
    WriteBytes(ini, "[PARAM]\r\nCALENDAR=CC/MM/DD\r\n");
    EXPECT_EQ(ReadINI(platform::DefaultEnv(), ini, "Param", "Calendar"), "CC/MM/DD");
}

// ---- The 255-byte cut -----------------------------------------------------------------------

struct CutCase {
    size_t length;
    size_t expected;
};

class IniCutTest : public IniTest, public ::testing::WithParamInterface<CutCase> {};

// Values of 254 and 255 bytes come back whole, while values of 256 and 300 bytes come back as
// their first 255 bytes.
TEST_P(IniCutTest, SingleByteValueIsCutAt255) {
    const std::string value(GetParam().length, 'a');
    WriteBytes(ini, "[Param]\r\nLong=" + value + "\r\n");
    EXPECT_EQ(ReadINI(platform::DefaultEnv(), ini, "Param", "Long"),
              std::string(GetParam().expected, 'a'));
}

INSTANTIATE_TEST_SUITE_P(Lengths, IniCutTest,
                         ::testing::Values(CutCase{254, 254}, CutCase{255, 255}, CutCase{256, 255},
                                           CutCase{300, 255}));

// "中" is A4 A4 in CP950 and E4 B8 AD in UTF-8.
struct WideCutCase {
    const char* codePage;
    size_t asciiBefore;  // single-byte characters before the wide one
    std::string wideBytes;
    // This is true when the whole character ends at or before byte 255 of the value.
    bool wideKept;
};

class IniWideCutTest : public ::testing::TestWithParam<WideCutCase> {};

// The value is the head, then the wide character, then "tail". The read stops at 255 bytes but
// never inside a character, so the result is either the head alone or the head plus the whole
// character.
TEST_P(IniWideCutTest, WideCharacterAtTheCutIsDroppedWhole) {
    const WideCutCase& c = GetParam();
    // The folder and the code page are set up per case here, because each case needs its own code
    // page rather than IniTest's fixed UTF-8.
    TempDir dir;
    ScopedEnv cp("VORLUND_CODEPAGE", std::string(c.codePage));
    const std::string ini = dir.File("VORLUND.INI");
    const std::string head(c.asciiBefore, 'x');
    WriteBytes(ini, "[Param]\r\nPath=" + head + c.wideBytes + "tail\r\n");
    // The expected text is UTF-8 even for CP950, so ReadINI must turn the file's code-page bytes
    // into UTF-8.
    const std::string expected = c.wideKept ? head + "中" : head;
    EXPECT_EQ(ReadINI(platform::DefaultEnv(), ini, "Param", "Path"), expected);
}

// For UTF-8, 252 + 3 = 255 bytes fits. At 253 or 254 bytes of head the character would end at byte
// 256 or 257, so it is dropped.
INSTANTIATE_TEST_SUITE_P(CodePages, IniWideCutTest,
                         ::testing::Values(
                             // 253 + 2 = 255 bytes: the character fits; the tail is cut off.
                             WideCutCase{"CP950", 253, "\xA4\xA4", true},
                             // 254 + 2: the lead byte is byte 255, its trail byte falls outside.
                             WideCutCase{"CP950", 254, "\xA4\xA4", false},
                             WideCutCase{"UTF-8", 252, "\xE4\xB8\xAD", true},
                             WideCutCase{"UTF-8", 253, "\xE4\xB8\xAD", false},
                             WideCutCase{"UTF-8", 254, "\xE4\xB8\xAD", false}));

// ---- Empty and missing ---------------------------------------------------------------------

TEST_F(IniTest, EmptyValueAndEveryKindOfMissingGiveEmptyText) {
    // Blank holds only spaces, which trimming reduces to empty text.
    WriteBytes(ini, "[Param]\r\nEmpty=\r\nBlank=   \r\nSet=1\r\n");
    EXPECT_EQ(ReadINI(platform::DefaultEnv(), ini, "Param", "Empty"), "");
    EXPECT_EQ(ReadINI(platform::DefaultEnv(), ini, "Param", "Blank"), "");
    EXPECT_EQ(ReadINI(platform::DefaultEnv(), ini, "Param", "Missing"), "");
    // The key exists, but only under Param, so a lookup under Other must not find it.
    EXPECT_EQ(ReadINI(platform::DefaultEnv(), ini, "Other", "Set"), "");
    EXPECT_EQ(ReadINI(platform::DefaultEnv(), dir.File("NONE.INI"), "Param", "Set"), "");
    EXPECT_FALSE(fs::exists(dir.File("NONE.INI"))) << "reading must not create the file";
}

TEST_F(IniTest, KeyOfAnotherSectionIsNotFound) {
    WriteBytes(ini, "[Other]\r\nKey=wrong\r\n[Param]\r\nX=1\r\n");
    EXPECT_EQ(ReadINI(platform::DefaultEnv(), ini, "Param", "Key"), "");
}

// The two sections differ only in case, so they are one name, and the lookup stops at the first.
TEST_F(IniTest, FirstOfDuplicateSectionsWins) {
    WriteBytes(ini, "[Param]\r\nKey=first\r\n[PARAM]\r\nKey=second\r\n");
    EXPECT_EQ(ReadINI(platform::DefaultEnv(), ini, "Param", "Key"), "first");
}

// The padded key line is found by its bare name, so blanks around the key are ignored as well.
// Double and single quotes are both stripped.
TEST_F(IniTest, BlanksAroundValueAndOnePairOfQuotesAreRemoved) {
    WriteBytes(ini, "[Param]\r\n  Key  =  some value  \r\nQ=\"quoted text\"\r\nS='x'\r\n");
    EXPECT_EQ(ReadINI(platform::DefaultEnv(), ini, "Param", "Key"), "some value");
    EXPECT_EQ(ReadINI(platform::DefaultEnv(), ini, "Param", "Q"), "quoted text");
    EXPECT_EQ(ReadINI(platform::DefaultEnv(), ini, "Param", "S"), "x");
}

// Only the first '=' splits the key from the value, so the later ones survive the round trip.
TEST_F(IniTest, ValueMayHoldEqualsSigns) {
    WriteINI(platform::DefaultEnv(), ini, "Param", "Conn", "Driver=x;Server=y");
    EXPECT_EQ(ReadINI(platform::DefaultEnv(), ini, "Param", "Conn"), "Driver=x;Server=y");
}

// A line starting with ';' is not found as Key, nor as a key literally named ";Key".
TEST_F(IniTest, CommentLineIsNotAKey) {
    WriteBytes(ini, "[Param]\r\n;Key=commented\r\n");
    EXPECT_EQ(ReadINI(platform::DefaultEnv(), ini, "Param", "Key"), "");
    EXPECT_EQ(ReadINI(platform::DefaultEnv(), ini, "Param", ";Key"), "");
}

// ---- Creation ------------------------------------------------------------------------------

TEST_F(IniTest, MissingFileIsCreatedWithSectionAndKey) {
    // The created file uses CRLF line ends on this platform as well.
    WriteINI(platform::DefaultEnv(), ini, "Param", "BackupTime", "05:00");
    EXPECT_EQ(ReadBytes(ini), "[Param]\r\nBackupTime=05:00\r\n");
}

TEST_F(IniTest, MissingSectionIsAppendedAtTheEnd) {
    WriteBytes(ini, "[Param]\r\nA=1\r\n");
    WriteINI(platform::DefaultEnv(), ini, "Other", "B", "2");
    EXPECT_EQ(ReadBytes(ini), "[Param]\r\nA=1\r\n[Other]\r\nB=2\r\n");
}

// The new key goes after the section's last key line, not after the blank line that separates the
// sections. The section is matched case-blind and keeps its own spelling.
TEST_F(IniTest, MissingKeyGoesToTheEndOfItsSectionBeforeTheBlankLine) {
    WriteBytes(ini, "[Param]\r\nA=1\r\n\r\n[Other]\r\nB=2\r\n");
    WriteINI(platform::DefaultEnv(), ini, "param", "C", "3");
    EXPECT_EQ(ReadBytes(ini), "[Param]\r\nA=1\r\nC=3\r\n\r\n[Other]\r\nB=2\r\n");
}

// Writing empty text leaves "A=" in place rather than removing the key.
TEST_F(IniTest, EmptyValueIsWrittenAndReadsEmpty) {
    WriteINI(platform::DefaultEnv(), ini, "Param", "A", "1");
    WriteINI(platform::DefaultEnv(), ini, "Param", "A", "");
    EXPECT_EQ(ReadBytes(ini), "[Param]\r\nA=\r\n");
    EXPECT_EQ(ReadINI(platform::DefaultEnv(), ini, "Param", "A"), "");
}

// WriteINI swallows the failure: it throws nothing and leaves no file.
TEST_F(IniTest, WriteIntoMissingFolderFailsQuietly) {
    const std::string inMissing = dir.File("no/such/folder/X.INI");
    EXPECT_NO_THROW(WriteINI(platform::DefaultEnv(), inMissing, "Param", "A", "1"));
    EXPECT_FALSE(fs::exists(inMissing));
}

// The program's own settings get the failure back, to decide on it; a write that works gives
// nothing back.
TEST_F(IniTest, StoreIntoMissingFolderGivesTheFailureBack) {
    const std::string inMissing = dir.File("no/such/folder/X.INI");
    const std::optional<RunError> failed =
        StoreINI(platform::DefaultEnv(), inMissing, "Param", "A", "1");
    ASSERT_TRUE(failed.has_value());
    EXPECT_NE(failed->Description(), "");
    EXPECT_FALSE(fs::exists(inMissing));
    // A store that works returns an empty optional, and the stored value is then readable.
    EXPECT_FALSE(StoreINI(platform::DefaultEnv(), ini, "Param", "A", "1").has_value());
    EXPECT_EQ(ReadINI(platform::DefaultEnv(), ini, "Param", "A"), "1");
}

// ---- Neighbours ----------------------------------------------------------------------------

TEST_F(IniTest, RewriteKeepsEveryOtherLineCommentAndOrder) {
    // The file mixes a leading comment, an indented comment, a padded key, a blank line, the same
    // key name in another section and a line without '='. Only the ShowTray value may change.
    const std::string before =
        "; settings of the backup host\r\n"
        "[Param]\r\n"
        "BackupTime=05:00\r\n"
        "  ; the path below is on the second disk\r\n"
        "  BackupPath = D:\\BackupData  \r\n"
        "ShowTray=1\r\n"
        "\r\n"
        "[Other]\r\n"
        "BackupTime=99:99\r\n"
        "junk line without equals\r\n";
    WriteBytes(ini, before);
    WriteINI(platform::DefaultEnv(), ini, "Param", "ShowTray", "0");
    const std::string after =
        "; settings of the backup host\r\n"
        "[Param]\r\n"
        "BackupTime=05:00\r\n"
        "  ; the path below is on the second disk\r\n"
        "  BackupPath = D:\\BackupData  \r\n"
        "ShowTray=0\r\n"
        "\r\n"
        "[Other]\r\n"
        "BackupTime=99:99\r\n"
        "junk line without equals\r\n";
    EXPECT_EQ(ReadBytes(ini), after);
    // BackupTime under Other stays apart from the one under Param.
    EXPECT_EQ(ReadINI(platform::DefaultEnv(), ini, "Other", "BackupTime"), "99:99");
}

TEST_F(IniTest, FileModeIsKeptAcrossTheRewrite) {
    WriteBytes(ini, "[Param]\r\nA=1\r\n");
    // The mode is set to 0600 before the rewrite, and the replacement file must carry it over.
    fs::permissions(ini, fs::perms::owner_read | fs::perms::owner_write);
    WriteINI(platform::DefaultEnv(), ini, "Param", "A", "2");
    EXPECT_EQ(test::FileMode(ini), 0600u);
}

// ---- Atomic rewrite --------------------------------------------------------------------------

// A file-size limit makes the write of the new file fail half-way (root is bound by it too).
// The write runs in a child process so that the limit never touches the test runner.
TEST_F(IniTest, FailedWriteLeavesTheOldFileWholeAndNoTemporaryFile) {
    const std::string before = "[Param]\r\nA=1\r\n; keep me\r\n";
    WriteBytes(ini, before);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl {};
        // The old file is 25 bytes and fits, but a 4000-byte value cannot, so writing the new file
        // fails part way.
        rl.rlim_cur = rl.rlim_max = 64;
        ::setrlimit(RLIMIT_FSIZE, &rl);
        WriteINI(platform::DefaultEnv(), ini, "Param", "A", std::string(4000, 'z'));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A normal exit shows that WriteINI returned, rather than the child dying from a signal or
    // from an uncaught exception.
    ASSERT_TRUE(WIFEXITED(status)) << "WriteINI must not let the failure escape";
    EXPECT_EQ(ReadBytes(ini), before);
    int entries = 0;
    // Only the settings file may remain; a temporary file from the failed rewrite would show up as
    // a second entry.
    for (const auto& e : fs::directory_iterator(dir.Path())) {
        ++entries;
        EXPECT_EQ(e.path().filename(), "VORLUND.INI") << "left behind: " << e.path();
    }
    EXPECT_EQ(entries, 1);
}

// ---- Code page -----------------------------------------------------------------------------

TEST(IniCodePageTest, Cp950FileHoldsCp950BytesAndReadsBackAsText) {
    TempDir dir;
    ScopedEnv cp("VORLUND_CODEPAGE", std::string("CP950"));
    const std::string ini = dir.File("VORLUND.INI");
    // The call takes UTF-8 text while the file holds CP950 bytes, and the read converts back even
    // with a differently cased section and key.
    WriteINI(platform::DefaultEnv(), ini, "Param", "CustName", "資料庫");
    EXPECT_EQ(ReadBytes(ini), "[Param]\r\nCustName=\xB8\xEA\xAE\xC6\xAE\x77\r\n");
    EXPECT_EQ(ReadINI(platform::DefaultEnv(), ini, "PARAM", "custname"), "資料庫");
}

// "記" is B0 4F in CP950: its trail byte is the ASCII "O". Parsing must not see it as text.
TEST(IniCodePageTest, Cp950TrailBytesInAsciiRangeDoNotConfuseTheParser) {
    TempDir dir;
    ScopedEnv cp("VORLUND_CODEPAGE", std::string("CP950"));
    const std::string ini = dir.File("VORLUND.INI");
    // The ']' and '=' inside the value must neither close a section nor split the line again.
    WriteINI(platform::DefaultEnv(), ini, "Param", "Note", "記]=記");
    EXPECT_EQ(ReadINI(platform::DefaultEnv(), ini, "Param", "Note"), "記]=記");
}

// A CP950 host whose settings file holds a line saved in UTF-8 (or any stray byte): rewriting
// another key must give that line back byte for byte, not as replacement marks.
TEST(IniCodePageTest, LinesTheCodePageCannotReadSurviveARewriteOfAnotherKey) {
    TempDir dir;
    ScopedEnv cp("VORLUND_CODEPAGE", std::string("CP950"));
    const std::string ini = dir.File("VORLUND.INI");
    const std::string odd =
        "CustName=\xE5\x8F\xB0\xE5\x8C\x97\r\n"  // 台北 in UTF-8: no valid CP950
        "; comment with a stray byte \xFF here\r\n";
    WriteBytes(ini, "[Param]\r\nBackupTime=05:00\r\n" + odd);
    WriteINI(platform::DefaultEnv(), ini, "Param", "BackupTime", "06:00");
    EXPECT_EQ(ReadBytes(ini), "[Param]\r\nBackupTime=06:00\r\n" + odd);
    // The new key is appended after the odd lines, at the end of its section, and encoded in
    // CP950.
    WriteINI(platform::DefaultEnv(), ini, "Param", "NewKey", "中");
    EXPECT_EQ(ReadBytes(ini), "[Param]\r\nBackupTime=06:00\r\n" + odd + "NewKey=\xA4\xA4\r\n");
}

// ---- Per-user settings ---------------------------------------------------------------------

class UserSettingsTest : public ::testing::Test {
  protected:
    TempDir dir;
    // Declared before file, so UserSettingsFile already sees the folder as the config home.
    ScopedEnv xdg{"XDG_CONFIG_HOME", dir.Str()};
    ScopedEnv cp{"VORLUND_CODEPAGE", std::string("UTF-8")};
    std::string file = platform::UserSettingsFile();

    // Replaces the whole file with a bare section header, which stands for an existing key.
    void MakeKey(const std::string& section) { WriteBytes(file, "[" + section + "]\r\n"); }
};

TEST_F(UserSettingsTest, FileLiesUnderTheConfigHome) {
    EXPECT_EQ(file, dir.Str() + "/vorlund/registry.ini");
}

TEST_F(UserSettingsTest, WriteUnderMissingKeyFailsAndCreatesNothing) {
    // With no section for the key the write returns false. The check allows the file to exist, but
    // not to hold the value's name.
    EXPECT_FALSE(RegWriteSetting(platform::DefaultEnv(), "HKCU", "Software\\ZN_TOOLS", "Conn",
                                 std::string("x")));
    EXPECT_FALSE(fs::exists(file) && ReadBytes(file).find("Conn") != std::string::npos);
}

// The section name is the hive and key path joined by a backslash. An int32 reads back as decimal
// and bytes as lower-case hex, two digits each.
TEST_F(UserSettingsTest, ValuesOfEachKindAreStoredUnderAnExistingKey) {
    MakeKey("HKCU\\Software\\ZN_TOOLS");
    EXPECT_TRUE(RegWriteSetting(platform::DefaultEnv(), "HKCU", "Software\\ZN_TOOLS", "Count",
                                int32_t{-7}));
    EXPECT_TRUE(RegWriteSetting(platform::DefaultEnv(), "HKCU", "Software\\ZN_TOOLS", "Name",
                                std::string("abc")));
    EXPECT_TRUE(RegWriteSetting(platform::DefaultEnv(), "HKCU", "Software\\ZN_TOOLS", "Bytes",
                                std::vector<uint8_t>{0x00, 0xAB, 0x10}));
    EXPECT_EQ(ReadINI(platform::DefaultEnv(), file, "HKCU\\Software\\ZN_TOOLS", "Count"), "-7");
    EXPECT_EQ(ReadINI(platform::DefaultEnv(), file, "HKCU\\Software\\ZN_TOOLS", "Name"), "abc");
    EXPECT_EQ(ReadINI(platform::DefaultEnv(), file, "HKCU\\Software\\ZN_TOOLS", "Bytes"), "00ab10");
}

// Blanks or quotes around the value would be stripped on reading, yet the write still reports
// success.
TEST_F(UserSettingsTest, ValueWithBlanksOrQuotesIsStillReportedWritten) {
    MakeKey("HKCU\\K");
    EXPECT_TRUE(RegWriteSetting(platform::DefaultEnv(), "HKCU", "K", "Padded", std::string(" a ")));
    EXPECT_TRUE(
        RegWriteSetting(platform::DefaultEnv(), "HKCU", "K", "Quoted", std::string("\"q\"")));
}

TEST_F(UserSettingsTest, DeleteRemovesOneValueAndReportsMissingOnes) {
    MakeKey("HKCU\\K");
    ASSERT_TRUE(RegWriteSetting(platform::DefaultEnv(), "HKCU", "K", "A", std::string("1")));
    ASSERT_TRUE(RegWriteSetting(platform::DefaultEnv(), "HKCU", "K", "B", std::string("2")));
    // Deleting by the lower-case name removes A. A second delete finds nothing and returns false,
    // and so does a delete under a missing key.
    EXPECT_TRUE(RegDeleteSetting(platform::DefaultEnv(), "HKCU", "K", "a"));
    EXPECT_FALSE(RegDeleteSetting(platform::DefaultEnv(), "HKCU", "K", "A"));
    EXPECT_FALSE(RegDeleteSetting(platform::DefaultEnv(), "HKCU", "Missing", "B"));
    EXPECT_EQ(ReadINI(platform::DefaultEnv(), file, "HKCU\\K", "B"), "2");
    EXPECT_EQ(ReadINI(platform::DefaultEnv(), file, "HKCU\\K", "A"), "");
}

// Five characters of two bytes each under CP950.
TEST_F(UserSettingsTest, FiveWideCharactersAreTenBytesInCp950) {
    ScopedEnv big5("VORLUND_CODEPAGE", std::string("CP950"));
    MakeKey("HKCU\\K");
    ASSERT_TRUE(
        RegWriteSetting(platform::DefaultEnv(), "HKCU", "K", "Text", std::string("中文字元測")));
    EXPECT_NE(ReadBytes(file).find("Text=\xA4\xA4\xA4\xE5\xA6\x72\xA4\xB8\xB4\xFA\r\n"),
              std::string::npos);
}

TEST_F(UserSettingsTest, ApplicationSettingsRoundTripWithFallback) {
    // The fallback is returned only when the value is absent, not when it is stored empty.
    EXPECT_EQ(GetUserSetting(platform::DefaultEnv(), "ZN_TOOLS", "Conn", "Main", "none"), "none");
    SaveUserSetting(platform::DefaultEnv(), "ZN_TOOLS", "Conn", "Main", "DSN=x");
    EXPECT_EQ(GetUserSetting(platform::DefaultEnv(), "ZN_TOOLS", "Conn", "Main", "none"), "DSN=x");
    SaveUserSetting(platform::DefaultEnv(), "ZN_TOOLS", "Conn", "Empty", "");
    EXPECT_EQ(GetUserSetting(platform::DefaultEnv(), "ZN_TOOLS", "Conn", "Empty", "none"), "")
        << "a stored empty value is a value, not a missing one";
}

// The data layer keeps a scrambled database password here: nobody else may read the file.
TEST_F(UserSettingsTest, SettingsFileIsPrivateToTheUser) {
    SaveUserSetting(platform::DefaultEnv(), "ZN_TOOLS", "Conn", "Password", "scrambled");
    EXPECT_EQ(test::FileMode(file), 0600u);
    const unsigned folderMode = test::FileMode(fs::path(file).parent_path().string());
    // A zero mode would pass the mask check below trivially, so it is ruled out first.
    ASSERT_NE(folderMode, 0u);
    EXPECT_EQ(folderMode & 0077, 0u);
}

}  // namespace
}  // namespace vorlund
