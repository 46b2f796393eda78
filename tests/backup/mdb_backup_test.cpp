// The Access engine with the real checked copy, real lock holders and the real MDBTools driver;
// the compaction that replaces the live file needs a Jet engine and is faked ("Fake...").
#include "backup/mdb_backup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "backup/mdb_files.h"
#include "backup/mdb_test_support.h"
#include "backup/pg_backup.h"
#include "backuplist/backup_list.h"
#include "platform/platform.h"
#include "support/build_paths.h"
#include "support/fault_env.h"
#include "support/lock_holder.h"
#include "support/odbc_env.h"
#include "support/program_folder.h"
#include "util/process.h"
#include "util/run_error.h"
#include "util/settings_store.h"

namespace vorlund {
namespace {
namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    if (!fs::is_directory(folder)) return names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename());
    return names;
}

class MdbBackupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::UsePrivateOdbcDrivers();
        home.params.backupFolder = home.File("bak");
        fs::create_directory(home.params.backupFolder);
        UseDatabase(home.File("data/shop.mdb"));
    }
    // The database file D of the entry: a copy of the real fixture.
    void UseDatabase(const std::string& path) {
        db = path;
        fs::create_directories(fs::path(db).parent_path());
        fs::copy_file(test::RealMdbFixture(), db, fs::copy_options::overwrite_existing);
        original = test::ReadBytes(db);
    }
    BackupOutcome Mdb(const MdbCompactorFactory& factory = [] {
        return DefaultMdbCompactor(platform::DefaultEnv());
    }) {
        last = BackupMDBWith(home.Context(), BackupRequest{kTypeMdb, db, "", ""}, factory);
        return last;
    }
    std::string Row(const std::string& msg) const {
        return std::string(kKindDbBackup) + "," + db + "(MDB)," + msg;
    }
    std::string Day() const { return home.File("bak/6"); }  // the fake clock's Saturday
    std::string Backup() const { return Day() + "/shop.mdb"; }
    std::string Temp() const { return Day() + "/shop.mdb.tmp"; }

    test::ProgramFolder home;
    std::string db, original;
    BackupOutcome last;
};

TEST_F(MdbBackupTest, SuccessfulRunPutsAVerifiedIdenticalCopyInTheDayFolder) {
    EXPECT_TRUE(Mdb().engineResult);
    EXPECT_EQ(last.result, BackupResult::Done);
    EXPECT_THAT(home.ui.rows, ElementsAre(Row("開始備份"), Row("備份檔驗證完成"), Row("備份完成")));
    EXPECT_THAT(FilesIn(Day()), ElementsAre("MANIFEST.sha256", "shop.mdb"));
    EXPECT_EQ(test::ReadBytes(Backup()), original);
    EXPECT_EQ(last.file, Backup());
    EXPECT_EQ(last.size, original.size());
    EXPECT_EQ(home.ui.status, "修復壓縮資料庫完成");
    EXPECT_TRUE(home.ui.busyPointer);  // the scheduler puts the pointer back
    // Without a Jet engine the live file is neither replaced nor renamed.
    EXPECT_EQ(test::ReadBytes(db), original);
    EXPECT_THAT(FilesIn(home.File("data")), ElementsAre("shop.mdb"));
    EXPECT_EQ(home.ErrText(), "");
    EXPECT_EQ(home.clock.sleptMs, 0);  // no status message: no lock file
}

TEST_F(MdbBackupTest, SecondRunKeepsThePreviousBackupAsOldAndReplacesAnUnverifiedLeftover) {
    ASSERT_TRUE(Mdb().Done());
    test::WriteBytes(Backup(), "last week");
    test::WriteBytes(Temp(), "left by an unverified run");
    ASSERT_TRUE(Mdb().Done());
    EXPECT_THAT(FilesIn(Day()), ElementsAre("MANIFEST.sha256", "shop.mdb", "shop_OLD.mdb"));
    EXPECT_EQ(test::ReadBytes(Day() + "/shop_OLD.mdb"), "last week");
    EXPECT_EQ(test::ReadBytes(Backup()), original);
}

TEST_F(MdbBackupTest, EmptyPathAndMissingFile) {
    db = "  ";
    EXPECT_FALSE(Mdb().engineResult);
    EXPECT_TRUE(home.ui.rows.empty());

    db = home.File("data/gone.mdb");
    EXPECT_FALSE(Mdb().engineResult);
    EXPECT_THAT(home.ui.rows, ElementsAre(Row("開始備份"), Row("要備份的檔案不存在")));
    EXPECT_THAT(FilesIn(Day()), ElementsAre());
}

struct SizeCase {
    size_t size;
    bool refused;
};

class MdbSizeTest : public MdbBackupTest, public ::testing::WithParamInterface<SizeCase> {};

// 2047 bytes is refused before anything else; 2048 goes on to the copy, and then fails the
// check through MDBTools (a signature alone is no database), so it never becomes the backup.
TEST_P(MdbSizeTest, SizeFloorIs2048Bytes) {
    test::WriteBytes(db, test::JetLikeBytes(GetParam().size));
    test::WriteBytes(Backup(), "last week");
    EXPECT_FALSE(Mdb().engineResult);
    EXPECT_EQ(last.result, BackupResult::Failed);
    if (GetParam().refused) {
        EXPECT_THAT(home.ui.rows, ElementsAre(Row("開始備份"), Row("要備份的檔案大小有問題")));
        EXPECT_THAT(FilesIn(Day()), ElementsAre("shop.mdb"));
    } else {
        EXPECT_THAT(home.ui.rows, Not(Contains(Row("要備份的檔案大小有問題"))));
        EXPECT_THAT(home.ui.rows, Not(Contains(Row("無法壓縮檔案"))));
        ASSERT_EQ(home.ui.rows.size(), 3u);
        EXPECT_THAT(home.ui.rows[1], HasSubstr(Row("備份檔驗證失敗:")));
        EXPECT_EQ(home.ui.rows[2], Row("備份檔無法放入備份資料夾，暫存備份檔保留於:" + Temp()));
        EXPECT_THAT(FilesIn(Day()), ElementsAre("shop.mdb", "shop.mdb.tmp"));
        EXPECT_EQ(last.file, Temp());
    }
    EXPECT_EQ(test::ReadBytes(Backup()), "last week");
}

INSTANTIATE_TEST_SUITE_P(Sizes, MdbSizeTest,
                         ::testing::Values(SizeCase{2047, true}, SizeCase{2048, false}));

TEST_F(MdbBackupTest, FileWithoutTheSignatureCannotBeCompacted) {
    test::WriteBytes(db, test::JetLikeBytes(8192, "Not a database!"));
    const std::string bytes = test::ReadBytes(db);
    EXPECT_FALSE(Mdb().engineResult);
    EXPECT_THAT(home.ui.rows, ElementsAre(Row("開始備份"), Row("無法壓縮檔案")));
    EXPECT_THAT(FilesIn(Day()), ElementsAre());
    EXPECT_EQ(test::ReadBytes(db), bytes);
    EXPECT_THAT(home.ErrText(), HasSubstr("Unrecognized database format"));
}

// The lock-file rule rewrites the folder too: D:\MDBDATA\shop.mdb gives D:\LDBDATA\shop.ldb,
// which is not there, so the lock file beside the database is never touched.
TEST_F(MdbBackupTest, FolderNamedMdbDataLooksForTheLockFileElsewhere) {
    UseDatabase(home.File("MDBDATA/shop.mdb"));
    test::WriteBytes(home.File("MDBDATA/shop.ldb"), "stale");
    EXPECT_EQ(LockFileName(db), home.File("LDBDATA/shop.ldb"));
    EXPECT_TRUE(Mdb().Done());
    EXPECT_EQ(home.clock.sleptMs, 0);  // no "解除檔案鎖定" message
    EXPECT_EQ(home.ui.beeps, 0);
    EXPECT_EQ(test::ReadBytes(home.File("MDBDATA/shop.ldb")), "stale");
    EXPECT_FALSE(fs::exists(home.File("LDBDATA")));
}

TEST_F(MdbBackupTest, StaleLockFileIsDeletedAfterTheStatusMessage) {
    const std::string lock = home.File("data/shop.ldb");
    test::WriteBytes(lock, "stale");
    bool shownWhileThere = false;
    home.clock.onSleep = [&] {
        shownWhileThere = home.ui.status == "解除檔案鎖定, 請等候30秒.." && fs::exists(lock);
    };
    EXPECT_TRUE(Mdb().Done());
    EXPECT_TRUE(shownWhileThere);
    EXPECT_EQ(home.clock.sleptMs, 200);  // the message's flash, no waiting for the lock
    EXPECT_FALSE(fs::exists(lock));
    EXPECT_EQ(test::ReadBytes(Backup()), original);
}

// A lock file in a folder the engine may not write to cannot be deleted: its first byte
// becomes 4 and the backup goes on. The engine runs as another user for that (root deletes
// anywhere); what it did comes back as bits of the child's exit code.
TEST_F(MdbBackupTest, UndeletableStaleLockFileGetsByteFourAndTheRunGoesOn) {
    const std::string lock = home.File("data/shop.ldb");
    test::WriteBytes(lock, "ABCDEF");
    fs::permissions(lock, fs::perms::all);
    fs::permissions(db, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
    // Open to the other user, with the sticky bit: the program writes only below folders whose
    // entries others cannot rename.
    fs::permissions(home.Path(), fs::perms::all | fs::perms::sticky_bit);
    fs::permissions(home.File("bak"), fs::perms::all | fs::perms::sticky_bit);
    if (::geteuid() != 0) {
        fs::permissions(home.File("data"), fs::perms::owner_write, fs::perm_options::remove);
    }
    const int bits = test::RunInChildAsOtherUser([&] {
        Mdb();
        const auto& rows = home.ui.rows;
        int result = 0;
        if (home.clock.sleptMs == 200) result |= 1;
        if (std::find(rows.begin(), rows.end(), Row("無法壓縮檔案")) == rows.end()) result |= 2;
        if (rows.size() >= 2 && rows[1].find("備份檔驗證") != std::string::npos) result |= 4;
        return result;
    });
    EXPECT_EQ(bits, 7);
    EXPECT_EQ(test::ReadBytes(lock),
              "\x04"
              "BCDEF");
    fs::permissions(home.File("data"), fs::perms::owner_write, fs::perm_options::add);
}

// Another program has the database open: nothing is copied, D and the earlier backup stay.
struct HeldCase {
    const char* name;
    bool onLockFile;  // the lock is held on shop.ldb rather than on the database
};

class MdbHeldTest : public MdbBackupTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(MdbHeldTest, DatabaseInUseCannotBeCompactedAndNothingIsPromoted) {
    ASSERT_TRUE(Mdb().Done());
    test::WriteBytes(Backup(), "last run");
    home.ui.rows.clear();
    home.ui.status.clear();
    const std::string lock = home.File("data/shop.ldb");
    if (GetParam().onLockFile) test::WriteBytes(lock, std::string(64, '\0'));
    test::LockHolderProcess holder(GetParam().onLockFile ? lock : db, test::HeldLock::PosixWrite);

    EXPECT_FALSE(Mdb().engineResult);
    EXPECT_EQ(last.result, BackupResult::Failed);
    EXPECT_THAT(home.ui.rows, ElementsAre(Row("開始備份"), Row("無法壓縮檔案")));
    EXPECT_THAT(FilesIn(Day()), ElementsAre("MANIFEST.sha256", "shop.mdb"));
    EXPECT_EQ(test::ReadBytes(Backup()), "last run");
    EXPECT_EQ(test::ReadBytes(db), original);
    const std::set<std::string> beside = GetParam().onLockFile
                                             ? std::set<std::string>{"shop.ldb", "shop.mdb"}
                                             : std::set<std::string>{"shop.mdb"};
    EXPECT_EQ(FilesIn(home.File("data")), beside);
    EXPECT_THAT(home.ErrText(), HasSubstr("already in use"));
    EXPECT_NE(home.ui.status, "修復壓縮資料庫完成");
}

INSTANTIATE_TEST_SUITE_P(Holders, MdbHeldTest,
                         ::testing::Values(HeldCase{"Database", false}, HeldCase{"LockFile", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MdbBackupTest, SecondFolderGetsACopyLoggedUnderItsOwnPath) {
    home.params.secondBackupFolder = " " + home.File("second") + " ";
    fs::create_directory(home.File("second"));
    EXPECT_TRUE(Mdb().Done());
    const std::string target = home.File("second") + "/shop.mdb";
    EXPECT_EQ(home.ui.rows.back(),
              std::string(kKindDbBackup) + "," + target + "(MDB),備份到第二個資料夾");
    EXPECT_EQ(test::ReadBytes(target), original);
    EXPECT_FALSE(last.secondCopyFailed);
}

TEST_F(MdbBackupTest, MissingSecondFolderIsSilentAndTheResultStaysTrue) {
    home.params.secondBackupFolder = home.File("nowhere");
    EXPECT_TRUE(Mdb().engineResult);
    EXPECT_EQ(last.result, BackupResult::Done);
    EXPECT_THAT(home.ui.rows, ElementsAre(Row("開始備份"), Row("備份檔驗證完成"), Row("備份完成")));
    EXPECT_EQ(home.ui.status, "修復壓縮資料庫完成");
    EXPECT_TRUE(last.secondCopyFailed);
    EXPECT_FALSE(fs::exists(home.File("nowhere")));
}

TEST_F(MdbBackupTest, FileGoneBeforeTheCompactionIsShownInTheStatusPanel) {
    const MdbCompactorFactory removesTheFile = [&] {
        fs::remove(db);
        return DefaultMdbCompactor(platform::DefaultEnv());
    };
    EXPECT_FALSE(Mdb(removesTheFile).engineResult);
    EXPECT_EQ(home.ui.status, "檔案找不到:" + db);
    EXPECT_THAT(home.ui.rows, ElementsAre(Row("開始備份")));
}

// ---- A compaction that replaces the live file (a Jet engine; faked here) -------------------

// Writes the source's bytes to the destination, as a compaction of an already compact file
// would; or, with `writes` false, reports success but leaves no file (a faulty engine).
class FakeJetCompactor final : public MdbCompactor {
  public:
    explicit FakeJetCompactor(bool writes) : writes_(writes) {}
    void Compact(const std::string& source, const std::string& destination) override {
        if (writes_) fs::copy_file(source, destination);
    }
    bool ReplacesLiveFile() const override { return true; }

  private:
    bool writes_;
};

MdbCompactorFactory FakeJet(bool writes) {
    return [writes] { return std::make_unique<FakeJetCompactor>(writes); };
}

TEST_F(MdbBackupTest, FakeJetCompactionReplacesTheLiveFileAndKeepsTheOldOneAsBak) {
    test::WriteBytes(db + ".tmp", "leftover compaction");
    test::WriteBytes(db + ".bak", "last run's database");
    EXPECT_TRUE(Mdb(FakeJet(true)).Done());
    EXPECT_THAT(home.ui.rows, ElementsAre(Row("開始備份"), Row("備份檔驗證完成"), Row("備份完成")));
    EXPECT_THAT(FilesIn(home.File("data")), ElementsAre("shop.mdb", "shop.mdb.bak"));
    EXPECT_EQ(test::ReadBytes(db + ".bak"), original);
    EXPECT_EQ(test::ReadBytes(db), original);
    EXPECT_EQ(test::ReadBytes(Backup()), original);
    EXPECT_EQ(home.ui.status, "修復壓縮資料庫完成");
}

TEST_F(MdbBackupTest, FakeJetCompactionWhoseFileCannotTakeTheNameGivesTheDatabaseItsNameBack) {
    EXPECT_FALSE(Mdb(FakeJet(false)).engineResult);
    EXPECT_THAT(home.ui.rows,
                ElementsAre(Row("開始備份"), Row("無法將壓縮檔改為原檔名:" + db + ".tmp")));
    // The live database is never left missing.
    EXPECT_THAT(FilesIn(home.File("data")), ElementsAre("shop.mdb"));
    EXPECT_EQ(test::ReadBytes(db), original);
    EXPECT_THAT(FilesIn(Day()), ElementsAre());
}

TEST_F(MdbBackupTest, FakeJetCompactionThatCannotRenameTheDatabaseLeavesItInPlace) {
    // A folder under the ".bak" name is not removed and cannot be replaced by the database.
    fs::create_directories(db + ".bak/inside");
    EXPECT_FALSE(Mdb(FakeJet(true)).engineResult);
    EXPECT_THAT(home.ui.rows,
                ElementsAre(Row("開始備份"), Row("無法將原檔名改為.bak檔:" + db + ".bak")));
    EXPECT_EQ(test::ReadBytes(db), original);
    EXPECT_THAT(FilesIn(Day()), ElementsAre());
}

// A leftover compaction that cannot be deleted is named in the error log; the compaction that
// then meets it fails and says so, the database untouched.
TEST_F(MdbBackupTest, FakeJetCompactionOverAnUndeletableLeftoverLogsWhyItStayed) {
    test::WriteBytes(db + ".tmp", "leftover compaction");
    test::FaultEnv env;
    env.FailRemove(home.File("data"));
    const JobContext ctx{home.params, home.log, home.ui, home.clock, env, home.files};
    EXPECT_FALSE(
        BackupMDBWith(ctx, BackupRequest{kTypeMdb, db, "", ""}, FakeJet(true)).engineResult);
    EXPECT_THAT(home.ui.rows, ElementsAre(Row("開始備份"), Row(kMsgMdbCannotCompact)));
    const std::string err = home.ErrText();
    EXPECT_THAT(err, HasSubstr("處理程序: (BackupMDB:12." + db + ".tmp)"));
    EXPECT_THAT(err, HasSubstr("delete " + db + ".tmp"));
    EXPECT_EQ(test::ReadBytes(db), original);
    EXPECT_EQ(test::ReadBytes(db + ".tmp"), "leftover compaction");
}

// ---- The real program -------------------------------------------------------------------

// A real --run-now of one Access entry whose file is `fileName` in a data folder.
void RunNowBacksUpTheRealAccessFile(const std::string& fileName) {
    test::UsePrivateOdbcDrivers();  // the program inherits the driver list
    test::TempDir dir;
    const std::string home = dir.File("home");
    fs::create_directories(home);
    const std::string db = dir.File("data/" + fileName);
    fs::create_directories(fs::path(db).parent_path());
    fs::copy_file(test::RealMdbFixture(), db);
    WriteINI(platform::DefaultEnv(), home + "/vorlund.INI", "Param", "BackupPath", dir.File("bak"));
    fs::create_directories(dir.File("bak"));
    WriteINI(platform::DefaultEnv(), home + "/vorlund.INI", "Param", "HideForm", "N");
    BackupList list;
    list.Append({kTypeMdb, db, "", Encrypt("", kDefaultScrambleKey)});
    test::WriteBytes(home + "/DBBakList.txt", SerialiseBackupList(list));

    platform::ProcessSpec launch;
    launch.argv = {VORLUND_EXECUTABLE, "--home", home, "--run-now"};
    launch.stdoutFile = dir.File("run.out");
    launch.mergeStderr = true;
    const long status = ShellAndWait(platform::DefaultEnv(), launch);
    const std::string out = test::ReadBytes(launch.stdoutFile);
    EXPECT_EQ(status, 0) << out;
    EXPECT_THAT(out, HasSubstr("MDB\t" + db + "\tdone"));

    std::string day;
    for (const auto& e : fs::directory_iterator(dir.File("bak"))) {
        if (e.is_directory() && e.path().filename().string().size() == 1) day = e.path().string();
    }
    ASSERT_FALSE(day.empty());
    EXPECT_EQ(test::ReadBytes(day + "/" + fs::path(db).filename().string()),
              test::ReadBytes(test::RealMdbFixture()));
    const std::string log = platform::FromAnsi(test::ReadBytes(home + "/vorlund.LOG"));
    EXPECT_THAT(log, HasSubstr(db + "(MDB),備份檔驗證完成"));
}

TEST(MdbRunNowTest, RunNowBacksUpTheRealAccessFileAndExitsZero) {
    RunNowBacksUpTheRealAccessFile("shop.mdb");
}

// Characters the Access driver cannot be given in a connection string: the copy is still
// verified.
TEST(MdbRunNowTest, FileNameWithConnectionStringCharactersIsVerified) {
    RunNowBacksUpTheRealAccessFile("shop;{1}'\"=x .mdb");
}

}  // namespace
}  // namespace vorlund
