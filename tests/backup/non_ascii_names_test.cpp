// Folder and file names outside ASCII through the paths the core takes with them: the weekday
// folder below a backup folder, the promotion and its manifest, --verify's reading of both,
// the second folder's copy and the list file. Built for Linux and for Windows (run under wine),
// where every such name must reach the system as UTF-16: each case also reads the folder back
// from the system's own listing, so a name stored under other characters is caught even when
// the program would find it again the same wrong way.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "backup/backup_dir.h"
#include "backup/manifest.h"
#include "backup/promote.h"
#include "backup/verify_backups.h"
#include "backuplist/backup_list.h"
#include "entry/backup_entry.h"
#include "platform/path_text.h"
#include "platform/platform.h"
#include "support/program_folder.h"
#include "util/path_helpers.h"

namespace vorlund {
namespace {
namespace fs = std::filesystem;
using platform::FsPath;
using platform::PathString;

// Names of folders and files as the sites give them: Traditional Chinese (in the Big5 code
// page), and others no such code page holds (Greek, Latin letters with marks, a character
// beyond the 16-bit range, which Windows keeps as a surrogate pair).
struct NameCase {
    const char* label;
    std::string folder;  // the backup folder's name
    std::string entry;   // the entry's database name
};
const NameCase kNames[] = {
    {"traditional_chinese", "備份", "商店資料"},
    {"chinese_with_blank", "D 備份 資料夾", "進銷存 2026"},
    {"greek", "Αντίγραφα", "κατάστημα"},
    {"latin_marks", "Sicherungsdateien-äöü", "café"},
    {"beyond_16_bits", "備份-\xF0\x9F\x93\xA6", "db-\xF0\x9F\x93\xA6"},
};

// The names the system lists in `folder`, as UTF-8.
std::vector<std::string> Listed(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(FsPath(folder)))
        names.push_back(PathString(item.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// The verdict --verify gives the file named `name` (its last part), or empty.
std::string VerdictOf(const std::string& verified, const std::string& name) {
    std::istringstream lines(verified);
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || GetFileName(line.substr(0, tab)) != name) continue;
        const size_t end = line.find('\t', tab + 1);
        return line.substr(tab + 1, end == std::string::npos ? end : end - tab - 1);
    }
    return {};
}

bool Lists(const std::string& folder, const std::string& name) {
    const std::vector<std::string> names = Listed(folder);
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(NonAsciiNamesTest, TextAndPathGoBothWaysUnchanged) {
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.label);
        for (const std::string& text : {c.folder, c.entry, c.folder + "/" + c.entry + ".BAK"}) {
            EXPECT_EQ(PathString(FsPath(text)), text);
        }
        // The name of the last part is the entry's, whatever comes before it.
        EXPECT_EQ(PathString(FsPath(c.folder + "/" + c.entry + ".BAK").filename()),
                  c.entry + ".BAK");
        EXPECT_EQ(PathString(FsPath(c.folder + "/" + c.entry + ".BAK").stem()), c.entry);
    }
}

// The whole way of an SQL Server entry's file (whose check is the manifest's digest alone, so
// the case needs no database program): the weekday folder made below the backup folder, the
// new file promoted there twice (the first becoming "_OLD"), the manifest, --verify, and the
// second folder's copy.
TEST(NonAsciiNamesTest, BackupFolderDayFolderManifestVerifyAndSecondCopy) {
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.label);
        test::ProgramFolder home;
        const std::string backups = home.File(c.folder);
        const std::string second = home.File(c.folder + " 2");
        fs::create_directory(FsPath(backups));
        fs::create_directory(FsPath(second));
        home.params.backupFolder = backups;
        home.params.secondBackupFolder = second;
        const JobContext ctx = home.Context();

        const std::string day = GetBackupDir(ctx, true);
        ASSERT_EQ(day, AddBackslash(backups) + DayDigit(home.clock) + platform::kPathSeparator)
            << home.LogText();
        ASSERT_TRUE(DirExists(day));
        EXPECT_EQ(Listed(home.Path()), (std::vector<std::string>{c.folder, c.folder + " 2"}));
        EXPECT_EQ(Listed(backups), std::vector<std::string>{DayDigit(home.clock)});

        const std::optional<BackupFileNames> names = BackupNamesFor(kTypeMssql, day, c.entry);
        ASSERT_TRUE(names.has_value());
        for (const std::string content : {"first backup", "second backup"}) {
            FinishRequest request;
            request.tempFile = TemporaryName(names->current);
            request.names = *names;
            test::WriteBytes(request.tempFile, content);
            BackupOutcome outcome(kTypeMssql, c.entry);
            FinishBackup(ctx, request, outcome);
            EXPECT_TRUE(outcome.Done()) << outcome.reason;
            EXPECT_FALSE(outcome.manifestFailed);
            EXPECT_FALSE(outcome.secondCopyFailed) << outcome.reason;
            EXPECT_EQ(outcome.file, names->current);
            EXPECT_EQ(test::ReadBytes(names->current), content);
        }
        EXPECT_EQ(test::ReadBytes(names->old), "first backup");
        EXPECT_TRUE(Lists(day, c.entry + ".BAK"));
        EXPECT_TRUE(Lists(day, c.entry + "_OLD.BAK"));
        EXPECT_TRUE(Lists(day, kManifestFile));
        const std::vector<ManifestEntry> manifest = ReadManifest(platform::DefaultEnv(), day);
        ASSERT_EQ(manifest.size(), 2u);
        EXPECT_TRUE(FindManifestEntry(manifest, c.entry + ".BAK"));
        EXPECT_TRUE(FindManifestEntry(manifest, c.entry + "_OLD.BAK"));
        // The copy in the second folder keeps the dump's name there.
        EXPECT_EQ(Listed(second), std::vector<std::string>{c.entry + ".BAK"});
        EXPECT_EQ(test::ReadBytes(AddBackslash(second) + c.entry + ".BAK"), "second backup");

        std::ostringstream out;
        EXPECT_EQ(VerifyBackups(ctx.env, home.params, backups, out), 0) << out.str();
        EXPECT_EQ(VerdictOf(out.str(), c.entry + ".BAK"), "OK") << out.str();
        EXPECT_EQ(VerdictOf(out.str(), c.entry + "_OLD.BAK"), "OK") << out.str();
        EXPECT_NE(out.str().find("2 of 2 backup files verified"), std::string::npos) << out.str();

        // A changed byte in the newest file is found, by its name.
        ASSERT_FALSE(platform::DefaultEnv().OverwriteFirstByte(names->current, 'X'));
        std::ostringstream changed;
        EXPECT_EQ(VerifyBackups(ctx.env, home.params, backups, changed), 1);
        EXPECT_EQ(VerdictOf(changed.str(), c.entry + ".BAK"), "FAILED") << changed.str();
        EXPECT_EQ(VerdictOf(changed.str(), c.entry + "_OLD.BAK"), "OK") << changed.str();
    }
}

// The list file in a program folder of such a name, with Access entries whose files lie in
// such folders (their names as the list holds them: in the list file's code page, so the cases
// keep to Chinese, which a Big5 system holds too), and the second folder's copy of such a file.
TEST(NonAsciiNamesTest, ListFileAndAccessEntriesInsideNamedFolders) {
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.label);
        test::ProgramFolder outer;
        const std::string home = outer.File(c.folder);
        fs::create_directory(FsPath(home));
        platform::SetHomeOverride(home);
        EXPECT_EQ(BackupListPath(platform::ProgramFolder()),
                  home + platform::kPathSeparator + "DBBakList.txt");

        const std::string data = outer.File("資料 檔案");
        const std::string mdb = data + "/進銷存.mdb";
        test::WriteBytes(mdb, "an Access file");
        BackupList list;
        list.Append({kTypeMdb, mdb, "", ""});
        list.Append({kTypePgsql, "商店", "備份者", ""});
        SaveBackupList(platform::DefaultEnv(), BackupListPath(home), list);
        EXPECT_EQ(Listed(home), std::vector<std::string>{"DBBakList.txt"});

        BackupList loaded;
        LoadBackupList(platform::DefaultEnv(), BackupListPath(home), loaded);
        ASSERT_EQ(loaded.Count(), 2u);
        EXPECT_EQ(loaded.Entries()[0].name, mdb);
        EXPECT_EQ(loaded.Entries()[1].name, "商店");
        EXPECT_EQ(loaded.Entries()[1].login, "備份者");
        EXPECT_TRUE(FileExists(loaded.Entries()[0].name));

        // The Access file's copy in the second folder has the backup file's own name, and goes
        // only while the database file is there: it is found under its name.
        JobParams params;
        params.secondBackupFolder = home;
        const std::optional<BackupFileNames> names =
            BackupNamesFor(kTypeMdb, AddBackslash(home) + "3", mdb);
        ASSERT_TRUE(names.has_value());
        EXPECT_EQ(SecondCopyOf(params, kTypeMdb, mdb, *names).target,
                  AddBackslash(home) + "進銷存.mdb");
        platform::SetHomeOverride(outer.Path());
    }
}

}  // namespace
}  // namespace vorlund
