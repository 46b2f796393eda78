/*
 * Exercises the backup list's file form: SaveBackupList and LoadBackupList round trips through a
 * per-test program folder, and ParseBackupList with SerialiseBackupList on text held in memory.
 * Entries are compared field by field after a save and reload, including every byte value in a
 * scrambled password and names that need quoting. A save made to fail part-way must leave the
 * earlier file and no extra file behind. Lines that do not parse are kept with their line numbers
 * and written back unchanged around later edits.
 */
#include "backuplist/backup_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "platform/platform.h"
#include "support/program_folder.h"
#include "support/scoped_env.h"
#include "support/test_settings.h"
#include "util/run_error.h"

namespace vorlund {
namespace {

using ::testing::HasSubstr;

class BackupListTest : public ::testing::Test {
  protected:
    test::ProgramFolder folder;
};

TEST_F(BackupListTest, EveryByteOfAScrambledPasswordRoundTripsThroughTheFile) {
    BackupList list;
    std::string all;
    // All 256 byte values, NUL, comma, CR, LF and quote among them, go into one password field;
    // the second entry also puts separators and an embedded NUL into its name, login and password.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    list.Append({kTypePgsql, "shop", "bdgj", all});
    list.Append({kTypeMssql, "a,\"b\"\r\nc", " x ", std::string("\0,\r\n\"", 5)});
    list.Append({kTypeMdb, "/data/資料.mdb", "", ""});
    SaveBackupList(folder.env, folder.files.list, list);

    BackupList loaded;
    LoadBackupList(folder.env, folder.files.list, loaded);
    ASSERT_EQ(loaded.Count(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(loaded.Entries()[i].type, list.Entries()[i].type);
        EXPECT_EQ(loaded.Entries()[i].name, list.Entries()[i].name);
        EXPECT_EQ(loaded.Entries()[i].login, list.Entries()[i].login);
        EXPECT_EQ(loaded.Entries()[i].scrambledPassword, list.Entries()[i].scrambledPassword);
    }
    // The saved list is readable and writable by its owner only.
    EXPECT_EQ(test::FileMode(folder.files.list), 0600u);
}

TEST_F(BackupListTest, ClearPasswordNeverStandsInTheFile) {
    BackupList list;
    list.Append(
        {kTypePgsql, "shop", "bdgj", ScramblePassword(test::CurrentSettings(), "Sup3rSecret")});
    SaveBackupList(folder.env, folder.files.list, list);
    // Only the scrambled form reaches the disk; UnscramblePassword with the same settings gives
    // back the clear text.
    EXPECT_THAT(test::ReadBytes(folder.files.list), ::testing::Not(HasSubstr("Sup3rSecret")));
    BackupList loaded;
    LoadBackupList(folder.env, folder.files.list, loaded);
    EXPECT_EQ(UnscramblePassword(test::CurrentSettings(), loaded.Entries()[0].scrambledPassword),
              "Sup3rSecret");
}

TEST_F(BackupListTest, MissingFileAndFolderOfThatNameMeanAnEmptyList) {
    BackupList list;
    LoadBackupList(folder.env, folder.files.list, list);
    EXPECT_TRUE(list.Empty());
    // A folder standing at the list's path loads as an empty list, not as an error.
    std::filesystem::create_directory(folder.files.list);
    LoadBackupList(folder.env, folder.files.list, list);
    EXPECT_TRUE(list.Empty());
}

TEST_F(BackupListTest, FailedSaveLeavesTheOldFileWhole) {
    BackupList list;
    list.Append({kTypePgsql, "shop", "bdgj", ""});
    SaveBackupList(folder.env, folder.files.list, list);
    const std::string before = test::ReadBytes(folder.files.list);
    for (int i = 0; i < 50; ++i) list.Append({kTypePgsql, "db" + std::to_string(i), "bdgj", ""});

    // A file-size limit makes the write of the longer list fail part-way, as a full disk
    // would; root is bound by it too.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    // The one-entry file already saved is shorter than 200 bytes, while the 51-entry list is well
    // over it.
    small.rlim_cur = 200;
    setrlimit(RLIMIT_FSIZE, &small);
    bool threw = false;
    try {
        SaveBackupList(folder.env, folder.files.list, list);
    } catch (const RunError& e) {
        threw = true;
        EXPECT_EQ(e.Number(), kErrDiskFull) << e.Description();
    }
    // The old limit is put back right after the save attempt, so later writes are not cut short.
    setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_TRUE(threw);
    EXPECT_EQ(test::ReadBytes(folder.files.list), before);
    int files = 0;
    // Counting regular files catches a temporary file left beside the list, which should be the
    // only one.
    for (auto& e : std::filesystem::directory_iterator(folder.Path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1) << "the temporary file was left behind";
}

TEST_F(BackupListTest, DeletingTheLastEntrySavesAnEmptyList) {
    BackupList list;
    list.Append({kTypeMdb, "/x.mdb", "", ""});
    SaveBackupList(folder.env, folder.files.list, list);
    list.RemoveAt(0);
    SaveBackupList(folder.env, folder.files.list, list);
    // An empty list is saved as a zero-length file rather than removed.
    EXPECT_EQ(test::ReadBytes(folder.files.list), "");
    BackupList loaded;
    LoadBackupList(folder.env, folder.files.list, loaded);
    EXPECT_TRUE(loaded.Empty());
}

TEST_F(BackupListTest, FileTextIsInTheAnsiCodePageWithCrLf) {
    test::ScopedEnv big5("VORLUND_CODEPAGE", std::string("CP950"));
    BackupList list;
    list.Append({kTypeMdb, "/備份.mdb", "", ""});
    SaveBackupList(folder.env, folder.files.list, list);
    const std::string bytes = test::ReadBytes(folder.files.list);
    BackupList loaded;
    LoadBackupList(folder.env, folder.files.list, loaded);
    // Each line is comma-separated fields ended by CR LF, with an empty login and password still
    // written as fields; the name is stored as code-page bytes yet loads back as the original
    // text.
    EXPECT_EQ(bytes, "MDB,/\xB3\xC6\xA5\xF7.mdb,,\r\n");
    EXPECT_EQ(loaded.Entries()[0].name, "/備份.mdb");
}

}  // namespace
}  // namespace vorlund

namespace vorlund {
namespace {

// Lines that cannot be entries are kept, with their line numbers, and written back where they
// stood, byte for byte, whatever happens to the entries around them.
TEST(UnreadableListLineTest, KeptInPlaceThroughRemovalAndAppend) {
    struct Case {
        const char* name;
        std::string bad;
    };
    const Case cases[] = {
        {"password not hex", "PGSQL,x,ops,zz\r\n"},
        {"too many fields", "PGSQL,x,ops,,extra\r\n"},
        {"no name", "MSSQL,,sa,\r\n"},
        // A quote that is not closed, or stands inside a field, costs its own line only.
        {"open quote", "PGSQL,\"never closed,ops,\r\n"},
        {"stray quote", "PGSQL,bro\"ken,bk,\r\n"},
        {"text after a closing quote", "PGSQL,\"big\"x,ops,\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bad line stands second, between two good entries, so its lineNumber is 2 and
        // serialising the unchanged list must give the input back byte for byte.
        const std::string text = "PGSQL,a,ops,\r\n" + c.bad + "PGSQL,b,ops,\r\n";
        BackupList list = ParseBackupList(text);
        ASSERT_EQ(list.Count(), 2u);
        ASSERT_EQ(list.Unreadable().size(), 1u);
        EXPECT_EQ(list.Unreadable()[0].lineNumber, 2u);
        EXPECT_EQ(SerialiseBackupList(list), text);
        // Removing a leaves the kept bad line first, still ahead of b, and the appended c goes
        // after every existing line.
        list.RemoveAt(0);
        list.Append(BackupEntry{"PGSQL", "c", "ops", ""});
        EXPECT_EQ(SerialiseBackupList(list), c.bad + "PGSQL,b,ops,\r\nPGSQL,c,ops,\r\n");
    }
}

// A name holding commas, quotes or line breaks is written enclosed in quotes and read back whole,
// also right after a line that an open quote spoilt.
TEST(UnreadableListLineTest, QuotedNamesRoundTripAfterASpoiltLine) {
    BackupList written;
    for (const char* name : {"a,b", "say \"hi\"", "two\r\nlines", " padded "})
        written.Append(BackupEntry{"PGSQL", name, "ops", ""});
    const std::string text = "PGSQL,\"open,ops,\r\n" + SerialiseBackupList(written);
    const BackupList read = ParseBackupList(text);
    ASSERT_EQ(read.Unreadable().size(), 1u);
    EXPECT_EQ(read.Unreadable()[0].lineNumber, 1u);
    ASSERT_EQ(read.Count(), written.Count());
    for (size_t i = 0; i < read.Count(); ++i)
        EXPECT_EQ(read.Entries()[i].name, written.Entries()[i].name);
    EXPECT_EQ(SerialiseBackupList(read), text);
}

TEST(UnreadableListLineTest, UnknownTypeStillLoadsAsAnEntry) {
    // An unrecognised type is no reason to set the line aside; it parses as an ordinary entry.
    BackupList list = ParseBackupList("ORACLE,odd,,\r\n");
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_TRUE(list.Unreadable().empty());
}

}  // namespace
}  // namespace vorlund
