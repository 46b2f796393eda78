// The weekday folder with its check and repair, the write test and the "_OLD" rotation, on
// real folders in a throwaway program folder.
#include "backup/backup_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "shell_base/globals.h"
#include "shell_base/job_params.h"
#include "support/program_folder.h"
#include "util/settings_store.h"

namespace vorlund {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string Check(const std::string& msg) { return std::string(kKindCheckParams) + "," + msg; }

std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename());
    return names;
}

class BackupDirTest : public ::testing::Test {
  protected:
    BackupDirTest() { home.params.defaultBackupFolder = home.File("default-backup"); }

    std::string SavedPath() const {
        return ReadINI(platform::DefaultEnv(), gIniFile, "Param", "BackupPath");
    }

    test::ProgramFolder home;  // the clock shows Saturday 2022-03-05: day folder "6"
};

TEST(WriteProbeNameTest, OnlyTheProbesNames) {
    for (const char* name : {"TestAb12Cd.txt", "Test.txt", "Test______.txt"})
        EXPECT_TRUE(IsWriteProbeName(name)) << name;
    for (const char* name : {"TestAb12C.txt", "TestAb12Cde.txt", "testAb12Cd.txt", "TestAb12Cd.TXT",
                             "Test.backup", "shop.backup", "Test"})
        EXPECT_FALSE(IsWriteProbeName(name)) << name;
}

TEST_F(BackupDirTest, DayDigitRunsFromMondayOneToSundaySeven) {
    const std::string bak = home.File("bak");
    fs::create_directory(bak);
    home.params.backupFolder = bak;
    // 2024-01-01 was a Monday.
    for (int day = 1; day <= 7; ++day) {
        home.clock.Set(2024, 1, day, 5, 0, 0);
        EXPECT_EQ(DayDigit(home.clock), std::to_string(day));
        EXPECT_EQ(GetBackupDir(home.Context(), false), bak + "/" + std::to_string(day) + "/");
        EXPECT_TRUE(fs::is_directory(bak + "/" + std::to_string(day)));
    }
}

TEST_F(BackupDirTest, UsableFolderIsLeftAloneAndOnlyTheDayFolderIsMade) {
    const std::string bak = home.File("bak");
    fs::create_directory(bak);
    home.params.backupFolder = "  " + bak + "  ";
    EXPECT_EQ(GetBackupDir(home.Context(), true), bak + "/6/");
    EXPECT_TRUE(home.ui.rows.empty());
    EXPECT_EQ(SavedPath(), "");
    EXPECT_EQ(home.params.backupFolder, "  " + bak + "  ");
}

// A configured folder that is missing at run time is most often a share that is not mounted:
// creating it would fill the disk under the mount point, and saving another folder would keep
// later runs off the share once it is back. The run goes to the default folder instead, the
// setting stays as it is, and the folder is not created.
struct MissingFolderCase {
    const char* what;
    const char* configured;  // below the program folder
};

class MissingBackupFolderTest : public BackupDirTest,
                                public ::testing::WithParamInterface<MissingFolderCase> {};

TEST_P(MissingBackupFolderTest, RunGoesToTheDefaultFolderAndTheSettingStays) {
    const std::string bak = home.File(GetParam().configured);
    const std::string def = home.File("default-backup");
    WriteINI(platform::DefaultEnv(), gIniFile, "Param", "BackupPath", bak);
    home.params.backupFolder = bak;

    EXPECT_EQ(GetBackupDir(home.Context(), true), def + "/6/");
    EXPECT_THAT(home.ui.rows,
                ElementsAre(std::string(kKindImportant) + ",備份目錄不存在，本次改用:" + def));
    ASSERT_FALSE(home.log.Rows().Rows().empty());
    EXPECT_TRUE(home.log.Rows().Rows().front().Important());
    // What the engines ask for afterwards is the stand-in too.
    EXPECT_EQ(GetBackupDir(home.Context(), false), def + "/6/");
    EXPECT_FALSE(fs::exists(bak));
    EXPECT_EQ(home.params.backupFolder, bak);
    EXPECT_EQ(SavedPath(), bak);

    // Once the share is back, the next check sends the backups there again, without a word.
    fs::create_directories(bak);
    home.ui.rows.clear();
    EXPECT_EQ(GetBackupDir(home.Context(), true), bak + "/6/");
    EXPECT_EQ(GetBackupDir(home.Context(), false), bak + "/6/");
    EXPECT_TRUE(home.ui.rows.empty());
    EXPECT_EQ(SavedPath(), bak);
}

INSTANTIATE_TEST_SUITE_P(Folders, MissingBackupFolderTest,
                         ::testing::Values(MissingFolderCase{"OneLevelDeep", "bak"},
                                           MissingFolderCase{"MountPointBelowAMissingParent",
                                                             "mnt/share/backups"}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(BackupDirTest, MissingFolderWithAnUnusableDefaultGoesToTheProgramFolderThisRun) {
    test::WriteBytes(home.File("plain"), "a file, not a folder");
    home.params.defaultBackupFolder = home.File("plain") + "/backup";
    const std::string bak = home.File("mnt/share");
    WriteINI(platform::DefaultEnv(), gIniFile, "Param", "BackupPath", bak);
    home.params.backupFolder = bak;
    const std::string program = platform::ProgramFolder();
    EXPECT_EQ(GetBackupDir(home.Context(), true), program + "/6/");
    EXPECT_THAT(home.ui.rows,
                ElementsAre(std::string(kKindImportant) + ",備份目錄不存在，本次改用:" + program));
    EXPECT_EQ(SavedPath(), bak);
    EXPECT_EQ(home.params.backupFolder, bak);
    // Why the default could not stand in is in the error log.
    EXPECT_THAT(home.ErrText(), HasSubstr("處理程序: (fmVorlund_GetBackupDir)"));
    EXPECT_THAT(home.ErrText(), HasSubstr("mkdir " + home.params.defaultBackupFolder));
}

// The default folder is the program's own: when it is the configured folder and missing, it is
// made (one level), and nothing changes.
TEST_F(BackupDirTest, MissingDefaultFolderIsCreatedWithoutAChange) {
    const std::string def = home.File("default-backup");
    home.params.backupFolder = def;
    EXPECT_EQ(GetBackupDir(home.Context(), true), def + "/6/");
    EXPECT_THAT(home.ui.rows, ElementsAre(Check("備份目錄" + def + "不存在，本程式會嘗試建立它")));
    EXPECT_TRUE(fs::is_directory(def));
    EXPECT_EQ(SavedPath(), "");
}

// Root may write anywhere, so the write test is made to fail by a folder in which no one can
// create a file: /proc.
TEST_F(BackupDirTest, FolderWithoutWriteAccessFallsBackToTheProgramFolder) {
    const std::string bak = "/proc";
    home.params.backupFolder = bak;
    const std::string program = platform::ProgramFolder();
    EXPECT_EQ(GetBackupDir(home.Context(), true), program + "/6/");
    EXPECT_THAT(home.ui.rows, ElementsAre(Check("對備份目錄" + bak + "沒有權限"),
                                          Check("將備份目錄改為" + program)));
    EXPECT_EQ(SavedPath(), program);
}

TEST_F(BackupDirTest, EmptySettingTakesTheDefaultFolderAndSavesIt) {
    const std::string def = home.File("default-backup");
    home.params.backupFolder = "   ";
    EXPECT_EQ(GetBackupDir(home.Context(), true), def + "/6/");
    EXPECT_THAT(home.ui.rows, ElementsAre(Check("未設定備份目錄"),
                                          Check("備份目錄" + def + "不存在，本程式會嘗試建立它"),
                                          Check("將備份目錄改為" + def)));
    EXPECT_EQ(home.params.backupFolder, def);
    EXPECT_EQ(SavedPath(), def);
}

TEST_F(BackupDirTest, EmptySettingWithAnUnusableDefaultSavesTheProgramFolder) {
    test::WriteBytes(home.File("plain"), "a file, not a folder");
    const std::string def = home.File("plain") + "/backup";
    home.params.defaultBackupFolder = def;
    home.params.backupFolder = "";
    const std::string program = platform::ProgramFolder();
    // Not a bare "6" relative to whatever the current folder is.
    EXPECT_EQ(GetBackupDir(home.Context(), true), program + "/6/");
    EXPECT_THAT(
        home.ui.rows,
        ElementsAre(Check("未設定備份目錄"), Check("備份目錄" + def + "不存在，本程式會嘗試建立它"),
                    Check("無法建立備份目錄" + def), Check("將備份目錄改為" + program)));
    EXPECT_EQ(SavedPath(), program);
    EXPECT_THAT(home.ErrText(), HasSubstr("處理程序: (fmVorlund_GetBackupDir)"));
    EXPECT_THAT(home.ErrText(), HasSubstr("mkdir " + def));
}

TEST_F(BackupDirTest, DayFolderThatCannotBeMadeIsReportedAndTheBackupFolderUsed) {
    const std::string bak = home.File("bak");
    test::WriteBytes(bak + "/6", "a file where the day folder belongs");
    home.params.backupFolder = bak;
    EXPECT_EQ(GetBackupDir(home.Context(), false), bak + "/");
    EXPECT_THAT(home.ui.rows, ElementsAre(Check("無法建立備份資料夾:" + bak + "/6")));
    EXPECT_THAT(home.ErrText(), HasSubstr("處理程序: (fmVorlund_GetBackupDir)"));
    EXPECT_THAT(home.ErrText(), HasSubstr("mkdir " + bak + "/6"));
}

// Folders the backups would go into that someone else can change: the weekday folder planted
// by another user (or a link to a folder of theirs) in a backup folder everyone may write in,
// and backup folders whose day folder others could rename away. None is used: the entries get
// no folder and fail, with one important row naming the folder.
struct PlantedFolderCase {
    const char* name;
    fs::perms backupFolderMode;
    // Makes what stands at the day folder's name (`day`), given a folder elsewhere (`other`).
    void (*plant)(const std::string& day, const std::string& other);
    bool used;
};

constexpr uid_t kNobody = 65534;

class PlantedDayFolderTest : public BackupDirTest,
                             public ::testing::WithParamInterface<PlantedFolderCase> {};

TEST_P(PlantedDayFolderTest, OnlyAFolderOfTheProgramsOwnIsUsed) {
    const PlantedFolderCase& c = GetParam();
    const std::string bak = home.File("bak");
    const std::string other = home.File("other");
    fs::create_directories(bak);
    fs::create_directories(other);
    c.plant(bak + "/6", other);
    fs::permissions(bak, c.backupFolderMode);
    home.params.backupFolder = bak;

    const std::string day = GetBackupDir(home.Context(), false);
    fs::permissions(bak, fs::perms::owner_all);
    if (c.used) {
        EXPECT_EQ(day, bak + "/6/");
        EXPECT_TRUE(home.ui.rows.empty());
        return;
    }
    EXPECT_EQ(day, "");
    EXPECT_THAT(home.ui.rows,
                ElementsAre(std::string(kKindImportant) + ",資料夾權限過寬:" + bak + "/6"));
    EXPECT_TRUE(fs::is_empty(other));
}

void OwnFolder(const std::string& day, const std::string&) {
    fs::create_directory(day);
    fs::permissions(day, fs::perms::owner_all);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedDayFolderTest,
    ::testing::Values(
        PlantedFolderCase{"own_folder_in_a_private_backup_folder", fs::perms::owner_all, OwnFolder,
                          true},
        PlantedFolderCase{"own_folder_in_a_sticky_shared_backup_folder",
                          fs::perms::all | fs::perms::sticky_bit, OwnFolder, true},
        PlantedFolderCase{"own_folder_in_a_shared_folder_without_sticky_bit", fs::perms::all,
                          OwnFolder, false},
        PlantedFolderCase{"folder_of_another_user", fs::perms::all | fs::perms::sticky_bit,
                          [](const std::string& day, const std::string&) {
                              fs::create_directory(day);
                              fs::permissions(day, fs::perms::owner_all);
                              if (::lchown(day.c_str(), kNobody, kNobody) != 0) {
                                  ADD_FAILURE() << "the folder cannot be given to another user "
                                                   "(the tests run as root in CI)";
                              }
                          },
                          false},
        PlantedFolderCase{"link_to_a_folder_elsewhere", fs::perms::all | fs::perms::sticky_bit,
                          [](const std::string& day, const std::string& other) {
                              fs::create_directory_symlink(other, day);
                          },
                          false},
        PlantedFolderCase{"own_folder_others_may_write_in", fs::perms::all | fs::perms::sticky_bit,
                          [](const std::string& day, const std::string&) {
                              fs::create_directory(day);
                              fs::permissions(day, fs::perms::all);
                          },
                          false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BackupDirTest, WithoutTheCheckNothingIsRepairedOrSaved) {
    const std::string bak = home.File("a/b");
    home.params.backupFolder = bak;
    EXPECT_EQ(GetBackupDir(home.Context(), false), bak + "/");
    EXPECT_EQ(home.params.backupFolder, bak);
    EXPECT_EQ(SavedPath(), "");
}

// The probe is a new file of its own name: what stands in the folder, a file named like the
// old fixed probe included, is neither opened nor deleted, and the probe leaves nothing behind.
TEST(TestDirTest, ProbesWithAFileOfItsOwnAndLeavesTheFolderAsItWas) {
    test::ProgramFolder home;
    test::WriteBytes(home.File("bak/Test.txt"), "left behind");
    EXPECT_TRUE(TestDir(platform::DefaultEnv(), home.File("bak")));
    EXPECT_TRUE(TestDir(platform::DefaultEnv(), home.File("bak") + "/"));
    EXPECT_EQ(FilesIn(home.File("bak")), std::set<std::string>{"Test.txt"});
    EXPECT_EQ(test::ReadBytes(home.File("bak/Test.txt")), "left behind");

    EXPECT_FALSE(TestDir(platform::DefaultEnv(), home.File("missing")));
    test::WriteBytes(home.File("plain"), "x");
    EXPECT_FALSE(TestDir(platform::DefaultEnv(), home.File("plain")));
    EXPECT_FALSE(TestDir(platform::DefaultEnv(), "/proc"));
}

// Whoever may write in the backup folder can plant links there; the probe follows none, neither
// to create a file elsewhere nor to open one.
TEST(TestDirTest, PlantedLinksAreNeverFollowed) {
    test::ProgramFolder home;
    fs::create_directories(home.File("bak"));
    fs::create_directories(home.File("outside"));
    test::WriteBytes(home.File("outside/existing"), "keep me");
    fs::create_symlink(home.File("outside/created-through-link"), home.File("bak/Test.txt"));
    fs::create_symlink(home.File("outside/existing"), home.File("bak/TestTest.txt"));

    EXPECT_TRUE(TestDir(platform::DefaultEnv(), home.File("bak")));
    EXPECT_FALSE(fs::exists(home.File("outside/created-through-link")));
    EXPECT_EQ(test::ReadBytes(home.File("outside/existing")), "keep me");
    EXPECT_EQ(FilesIn(home.File("outside")), std::set<std::string>{"existing"});
    EXPECT_EQ(FilesIn(home.File("bak")), (std::set<std::string>{"Test.txt", "TestTest.txt"}));
    EXPECT_TRUE(fs::is_symlink(home.File("bak/Test.txt")));
}

struct BakCase {
    const char* what;
    std::string type;
    std::string dbName;
    std::vector<std::string> before;  // files in the day folder before the call
    std::string expected;             // file name returned (empty: empty result)
    std::set<std::string> after;      // files afterwards
};

TEST(GetBAKFileTest, NamesAndRotatesByType) {
    const std::vector<BakCase> cases = {
        {"Access file, both generations present",
         "MDB",
         "/shop/POS.MDB",
         {"POS.MDB", "POS_OLD.MDB"},
         "POS.MDB",
         {"POS_OLD.MDB"}},
        {"Access file without extension", "MDB", "/shop/DATA", {"DATA"}, "DATA", {"DATA_OLD."}},
        {"SQL Server, first run", "MSSQL", "SHOP", {}, "SHOP.BAK", {}},
        {"SQL Server, rotation", "MSSQL", "SHOP", {"SHOP.BAK"}, "SHOP.BAK", {"SHOP_OLD.BAK"}},
        {"PostgreSQL, rotation over an old generation",
         "PGSQL",
         "zel",
         {"zel.backup", "zel_OLD.backup", "other.backup"},
         "zel.backup",
         {"zel_OLD.backup", "other.backup"}},
        {"PostgreSQL, a separator in the name stays in the folder",
         "PGSQL",
         "../a/b",
         {},
         ".._a_b.backup",
         {}},
        {"type in lower case", "mdb", "/shop/POS.MDB", {"POS.MDB"}, "", {"POS.MDB"}},
        {"unknown type", "ORACLE", "X", {}, "", {}},
        {"blank name", "PGSQL", "  ", {}, "", {}},
        {"blank type", " ", "X", {}, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ProgramFolder home;
        const std::string day = home.File("bak/3");
        fs::create_directories(day);
        for (const auto& f : c.before) test::WriteBytes(day + "/" + f, f);
        const std::string got = GetBAKFile(platform::DefaultEnv(), c.type, day + "/", c.dbName);
        EXPECT_EQ(got, c.expected.empty() ? "" : day + "/" + c.expected);
        EXPECT_EQ(FilesIn(day), c.after);
    }
}

TEST(GetBAKFileTest, TheOldGenerationHoldsThePreviousBackup) {
    test::ProgramFolder home;
    const std::string day = home.File("bak/7");
    fs::create_directories(day);
    test::WriteBytes(day + "/shop.backup", "last week");
    test::WriteBytes(day + "/shop_OLD.backup", "two weeks ago");
    EXPECT_EQ(GetBAKFile(platform::DefaultEnv(), "PGSQL", day, "shop"), day + "/shop.backup");
    EXPECT_EQ(test::ReadBytes(day + "/shop_OLD.backup"), "last week");
}

TEST(GetBAKFileTest, MissingFolderGivesNothing) {
    test::ProgramFolder home;
    EXPECT_EQ(GetBAKFile(platform::DefaultEnv(), "PGSQL", home.File("nope"), "shop"), "");
    EXPECT_TRUE(home.ui.boxes.empty());
}

TEST(GetBAKFileTest, AFailedRotationIsLoggedAndGivesNoPath) {
    test::ProgramFolder home;
    const std::string day = home.File("bak/1");
    fs::create_directories(day);
    test::WriteBytes(day + "/shop.backup", "last week");
    // A folder under the old name cannot be deleted as a file nor replaced by a rename.
    fs::create_directories(day + "/shop_OLD.backup/inside");
    EXPECT_EQ(GetBAKFile(platform::DefaultEnv(), "PGSQL", day, "shop"), "");
    EXPECT_NE(home.ErrText().find("fmVorlund_GetBAKFile"), std::string::npos) << home.ErrText();
    EXPECT_EQ(home.ui.boxes.size(), 1u);
    EXPECT_EQ(test::ReadBytes(day + "/shop.backup"), "last week");
}

}  // namespace
}  // namespace vorlund
