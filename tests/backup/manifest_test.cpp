// The manifest's lines are sha256sum's, odd file names included, and a promotion moves the
// previous generation's entry to the old name.
#include "backup/manifest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/promote.h"
#include "platform/platform.h"
#include "support/fault_env.h"
#include "support/program_folder.h"
#include "support/temp_dir.h"
#include "util/process.h"
#include "util/run_error.h"
#include "util/sha256.h"

namespace vorlund {
namespace {
namespace fs = std::filesystem;

const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');

TEST(ManifestLineTest, WritesAndReadsSha256sumLines) {
    struct Case {
        std::string name;
        std::string line;
    };
    const Case cases[] = {
        {"shop.backup", kHashA + "  shop.backup"},
        {"name with  spaces.BAK", kHashA + "  name with  spaces.BAK"},
        {"賬務.mdb", kHashA + "  賬務.mdb"},
        {"back\\slash", "\\" + kHashA + "  back\\\\slash"},
        {"line\nbreak", "\\" + kHashA + "  line\\nbreak"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ManifestLine({c.name, kHashA}), c.line);
        const auto back = ParseManifestLine(c.line);
        ASSERT_TRUE(back) << c.line;
        EXPECT_EQ(back->name, c.name);
        EXPECT_EQ(back->sha256, kHashA);
    }
    // Binary mode and upper-case hashes are read too; broken lines are not.
    EXPECT_EQ(ParseManifestLine(std::string(64, 'A') + " *x.bin")->sha256, kHashA);
    for (const std::string& bad :
         {std::string(""), kHashA, kHashA + " x", std::string(63, 'a') + "  x",
          std::string(64, 'g') + "  x", "\\" + kHashA + "  bad\\q"}) {
        EXPECT_FALSE(ParseManifestLine(bad)) << bad;
    }
}

// Which generation a new backup replaces, by the days its folder's files were written: only
// a current file of today beside an "_OLD" file of another day is replaced in place.
struct GenerationCase {
    const char* label;
    int currentDaysAgo;  // -1: no file
    int oldDaysAgo;
    bool keepsOld;
};

class KeepsPreviousGenerationTest : public ::testing::TestWithParam<GenerationCase> {};

TEST_P(KeepsPreviousGenerationTest, OnlyTodaysFileBesideAnOlderOneIsReplaced) {
    const GenerationCase& c = GetParam();
    test::TempDir dir;
    const BackupFileNames names{dir.File("shop.backup"), dir.File("shop_OLD.backup")};
    const auto writtenDaysAgo = [](const std::string& path, int days) {
        if (days < 0) return;
        test::WriteBytes(path, "backup");
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * days));
    };
    writtenDaysAgo(names.current, c.currentDaysAgo);
    writtenDaysAgo(names.old, c.oldDaysAgo);
    const LocalTime now = LocalTime::FromTimePoint(std::chrono::system_clock::now());
    EXPECT_EQ(KeepsPreviousGeneration(names, now), c.keepsOld);
}

INSTANTIATE_TEST_SUITE_P(Days, KeepsPreviousGenerationTest,
                         ::testing::Values(GenerationCase{"todays_beside_last_weeks", 0, 7, true},
                                           GenerationCase{"last_weeks_beside_older", 7, 14, false},
                                           GenerationCase{"todays_without_old", 0, -1, false},
                                           GenerationCase{"todays_beside_todays", 0, 0, false},
                                           GenerationCase{"nothing_yet", -1, -1, false}),
                         [](const auto& info) { return std::string(info.param.label); });

// A promotion without an old name replaces the current file and leaves the previous
// generation and its manifest entry alone.
TEST(ManifestFileTest, PromotionWithoutAnOldNameReplacesTheCurrentFileOnly) {
    test::TempDir dir;
    const std::string final = dir.File("shop.backup"), old = dir.File("shop_OLD.backup");
    test::WriteBytes(TemporaryName(final), "last week");
    PromoteBackup(platform::DefaultEnv(), TemporaryName(final), final, old);
    test::WriteBytes(TemporaryName(final), "today first");
    PromoteBackup(platform::DefaultEnv(), TemporaryName(final), final, old);
    test::WriteBytes(TemporaryName(final), "today second");
    PromoteBackup(platform::DefaultEnv(), TemporaryName(final), final, "");
    EXPECT_EQ(test::ReadBytes(final), "today second");
    EXPECT_EQ(test::ReadBytes(old), "last week");
    EXPECT_FALSE(fs::exists(TemporaryName(final)));
    const auto manifest = ReadManifest(platform::DefaultEnv(), dir.Str());
    ASSERT_EQ(manifest.size(), 2u);
    EXPECT_EQ(FindManifestEntry(manifest, "shop.backup")->sha256, Sha256File(final));
    EXPECT_EQ(FindManifestEntry(manifest, "shop_OLD.backup")->sha256, Sha256File(old));
    EXPECT_FALSE(fs::exists(dir.File(kPromotionJournalFile)));
}

TEST(ManifestFileTest, PromotionsKeepOneEntryPerGenerationThatSha256sumAccepts) {
    test::TempDir dir;
    const std::string final = dir.File("shop.backup"), old = dir.File("shop_OLD.backup");
    const auto promote = [&](const std::string& bytes) {
        test::WriteBytes(TemporaryName(final), bytes);
        PromoteBackup(platform::DefaultEnv(), TemporaryName(final), final, old);
    };
    test::WriteBytes(dir.File("other.BAK"), "other");
    RecordPromotionInManifest(platform::DefaultEnv(), dir.Str(), "other.BAK",
                              Sha256File(dir.File("other.BAK")), "");
    promote("first");
    promote("second");
    promote("third");
    const auto entries = ReadManifest(platform::DefaultEnv(), dir.Str());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(FindManifestEntry(entries, "shop.backup")->sha256, Sha256File(final));
    EXPECT_EQ(FindManifestEntry(entries, "shop_OLD.backup")->sha256, Sha256File(old));
    EXPECT_EQ(test::ReadBytes(old), "second");
    EXPECT_EQ(FindManifestEntry(entries, "other.BAK")->sha256, Sha256File(dir.File("other.BAK")));
    EXPECT_EQ(test::FileMode(dir.File(kManifestFile)) & 0777, 0600u);

    platform::ProcessSpec check;
    check.argv = {"sha256sum", "-c", "--strict", "--quiet", kManifestFile};
    check.workDir = dir.Str();
    EXPECT_EQ(ShellAndWait(platform::DefaultEnv(), check), 0);
}

TEST(ManifestFileTest, BackupFromBeforeManifestsGetsItsOldEntryFromTheFile) {
    test::TempDir dir;
    const std::string final = dir.File("shop.backup"), old = dir.File("shop_OLD.backup");
    test::WriteBytes(final, "made before manifests were kept");
    test::WriteBytes(TemporaryName(final), "new");
    PromoteBackup(platform::DefaultEnv(), TemporaryName(final), final, old);
    const auto entries = ReadManifest(platform::DefaultEnv(), dir.Str());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(FindManifestEntry(entries, "shop_OLD.backup")->sha256, Sha256File(old));
}

// A promotion cut short by a crash (or a manifest that could not be written) leaves its journal;
// whatever point it reached, the next promotion in the folder and --verify's repair bring the
// manifest in line with the files, and no generation is described by another's digest.
struct CrashCase {
    const char* what;
    int renamesDone;       // 0, 1 (current moved to _OLD) or 2 (the new file in place)
    bool manifestWritten;  // the crash came after the manifest, before the journal went
};

class PromotionCrashTest : public ::testing::TestWithParam<CrashCase> {
  protected:
    // Two earlier generations described by the manifest, then a promotion of "crashed" that
    // stops at the case's point (the same steps PromoteBackup takes, in its order).
    void CrashDuringPromotion() {
        promote("two weeks ago");
        promote("last week");
        test::WriteBytes(TemporaryName(final), "crashed");
        BeginManifestChange(platform::DefaultEnv(), dir.Str(), {"shop.backup", "shop_OLD.backup"});
        if (GetParam().renamesDone >= 1) fs::rename(final, old);
        if (GetParam().renamesDone >= 2) fs::rename(TemporaryName(final), final);
        if (GetParam().manifestWritten)
            RecordPromotionInManifest(platform::DefaultEnv(), dir.Str(), "shop.backup",
                                      Sha256File(final), "shop_OLD.backup");
    }
    void promote(const std::string& bytes) {
        test::WriteBytes(TemporaryName(final), bytes);
        PromoteBackup(platform::DefaultEnv(), TemporaryName(final), final, old);
    }
    // Every file the manifest names has that digest, and every backup file has an entry.
    void ExpectManifestMatchesFiles() {
        const auto entries = ReadManifest(platform::DefaultEnv(), dir.Str());
        for (const std::string name : {"shop.backup", "shop_OLD.backup"}) {
            const auto entry = FindManifestEntry(entries, name);
            if (!fs::exists(dir.File(name))) {
                EXPECT_FALSE(entry) << name;
                continue;
            }
            ASSERT_TRUE(entry) << name;
            EXPECT_EQ(entry->sha256, Sha256File(dir.File(name))) << name;
        }
        EXPECT_FALSE(fs::exists(dir.File(kPromotionJournalFile)));
    }

    test::TempDir dir;
    const std::string final = dir.File("shop.backup"), old = dir.File("shop_OLD.backup");
};

TEST_P(PromotionCrashTest, RepairSetsTheEntriesFromTheFiles) {
    CrashDuringPromotion();
    EXPECT_EQ(RepairManifest(platform::DefaultEnv(), dir.Str()),
              (std::vector<std::string>{"shop.backup", "shop_OLD.backup"}));
    ExpectManifestMatchesFiles();
    EXPECT_TRUE(
        RepairManifest(platform::DefaultEnv(), dir.Str()).empty());  // nothing left to repair
}

TEST_P(PromotionCrashTest, NextPromotionLeavesARightManifest) {
    CrashDuringPromotion();
    promote("this week");
    EXPECT_EQ(test::ReadBytes(final), "this week");
    ExpectManifestMatchesFiles();
}

INSTANTIATE_TEST_SUITE_P(Points, PromotionCrashTest,
                         ::testing::Values(CrashCase{"BeforeTheRenames", 0, false},
                                           CrashCase{"BetweenTheRenames", 1, false},
                                           CrashCase{"AfterTheRenames", 2, false},
                                           CrashCase{"AfterTheManifest", 2, true}),
                         [](const auto& info) { return std::string(info.param.what); });

// A manifest that cannot be written is reported apart from a failed promotion: the new file is
// in place, the previous one is "_OLD", and the journal stays for the repair.
TEST(ManifestFileTest, UnwritableManifestIsItsOwnErrorAfterTheFilesAreInPlace) {
    test::TempDir dir;
    const std::string final = dir.File("shop.backup"), old = dir.File("shop_OLD.backup");
    test::WriteBytes(final, "last week");
    fs::create_directory(dir.File(kManifestFile));  // no file can take the manifest's name
    test::WriteBytes(TemporaryName(final), "new");
    EXPECT_THROW(PromoteBackup(platform::DefaultEnv(), TemporaryName(final), final, old),
                 ManifestNotWritten);
    EXPECT_EQ(test::ReadBytes(final), "new");
    EXPECT_EQ(test::ReadBytes(old), "last week");
    EXPECT_TRUE(fs::exists(dir.File(kPromotionJournalFile)));

    fs::remove(dir.File(kManifestFile));
    EXPECT_EQ(RepairManifest(platform::DefaultEnv(), dir.Str()).size(), 2u);
    const auto entries = ReadManifest(platform::DefaultEnv(), dir.Str());
    EXPECT_EQ(FindManifestEntry(entries, "shop.backup")->sha256, Sha256File(final));
    EXPECT_EQ(FindManifestEntry(entries, "shop_OLD.backup")->sha256, Sha256File(old));
}

// A promotion whose first rename fails leaves the files as they were; a journal that then
// cannot go is named in the error log, and the next promotion repairs past it.
TEST(ManifestFileTest, JournalThatCannotGoAfterAFailedRenameIsLogged) {
    test::ProgramFolder home;
    const std::string folder = home.File("day");
    fs::create_directory(folder);
    const std::string final = folder + "/shop.backup", old = folder + "/shop_OLD.backup";
    const std::string journal = folder + "/" + kPromotionJournalFile;
    test::WriteBytes(final, "last week");
    test::WriteBytes(TemporaryName(final), "new");
    test::FaultEnv env;
    env.FailRename(folder);
    env.FailRemove(folder);
    EXPECT_THROW(PromoteBackup(env, TemporaryName(final), final, old), RunError);
    EXPECT_EQ(test::ReadBytes(final), "last week");
    EXPECT_TRUE(fs::exists(journal));
    const std::string err = home.ErrText();
    EXPECT_THAT(err, ::testing::HasSubstr("處理程序: (PromoteBackup:EndManifestChange)"));
    EXPECT_THAT(err, ::testing::HasSubstr("delete " + journal));

    PromoteBackup(platform::DefaultEnv(), TemporaryName(final), final, old);
    EXPECT_EQ(test::ReadBytes(final), "new");
    EXPECT_EQ(test::ReadBytes(old), "last week");
    EXPECT_FALSE(fs::exists(journal));
}

// What the finishing step prepares while a backup is still being verified: the new file's
// digest and the second folder's copy under a name of its own. The copy takes the target's
// place only when it is put there and matches; a preparation that ends without that (the
// verification failed, the run was stopped) leaves the target's last good copy and nothing else.
TEST(FinishPreparationTest, SecondCopyTakesItsPlaceOnlyWhenPlacedAndMatching) {
    enum class End { Place, PlaceOtherDigest, Drop };
    const struct {
        const char* label;
        bool newFileThere;
        bool folderThere;
        End end;
        const char* targetAfter;  // nullptr: no target file
    } cases[] = {
        {"placed", true, true, End::Place, "new archive"},
        {"verification_failed", true, true, End::Drop, "last good copy"},
        {"copy_differs", true, true, End::PlaceOtherDigest, "last good copy"},
        {"no_second_folder", true, false, End::Place, nullptr},
        {"no_new_file", false, true, End::Place, "last good copy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::TempDir dir;
        const std::string temp = dir.File("day/shop.backup.tmp");
        const std::string second = dir.File("second"), target = second + "/shop.BAK";
        fs::create_directories(dir.File("day"));
        if (c.newFileThere) test::WriteBytes(temp, "new archive");
        if (c.folderThere) test::WriteBytes(target, "last good copy");
        {
            FinishPreparation prepared(platform::DefaultEnv(), temp, target, "");
            FileDigest digest{11, Sha256Bytes("new archive")};
            if (c.newFileThere) {
                const FileDigest read = prepared.NewFileDigest();
                EXPECT_EQ(read.size, digest.size);
                EXPECT_EQ(read.sha256, digest.sha256);
            } else {
                EXPECT_THROW(prepared.NewFileDigest(), RunError);
            }
            if (c.end == End::PlaceOtherDigest) digest.sha256 = Sha256Bytes("other bytes");
            const bool matches = c.newFileThere && c.folderThere && c.end == End::Place;
            if (c.end != End::Drop && matches) prepared.PlaceSecondCopy(temp, digest);
            if (c.end != End::Drop && !matches) {
                EXPECT_THROW(prepared.PlaceSecondCopy(temp, digest), RunError);
            }
        }
        if (c.targetAfter) {
            EXPECT_EQ(test::ReadBytes(target), c.targetAfter);
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(second))
                names.push_back(e.path().filename());
            EXPECT_EQ(names, std::vector<std::string>{"shop.BAK"});
        } else {
            EXPECT_FALSE(fs::exists(second));
        }
        EXPECT_EQ(test::ReadBytes(temp), c.newFileThere ? "new archive" : "");
    }
}

}  // namespace
}  // namespace vorlund
