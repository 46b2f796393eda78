// The checked copy that stands in for Jet compaction here, and stale lock-file clearing.
#include "backup/mdb_compact.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "backup/mdb_test_support.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"
#include "util/run_error.h"

namespace vorlund {
namespace {
namespace fs = std::filesystem;
using test::HeldLock;
using test::LockHolderProcess;

class CheckedCopyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::copy_file(test::RealMdbFixture(), db);
        original = test::ReadBytes(db);
    }
    // Runs Compact and returns the error number (0 when it succeeded).
    int CompactError() {
        try {
            compactor.Compact(db, tmp);
            return 0;
        } catch (const RunError& e) {
            lastError = e.Description();
            return e.Number();
        }
    }
    test::TempDir dir;
    std::string db = dir.File("shop.mdb");
    std::string tmp = dir.File("shop.mdb.tmp");
    std::string original;
    std::string lastError;
    CheckedCopyCompactor compactor{platform::DefaultEnv()};
};

TEST_F(CheckedCopyTest, GoodCopyIsByteIdenticalOwnerOnlyAndLeavesTheSourceAlone) {
    ASSERT_EQ(CompactError(), 0) << lastError;
    EXPECT_EQ(test::ReadBytes(tmp), original);
    EXPECT_EQ(test::ReadBytes(db), original);
    EXPECT_EQ(fs::status(tmp).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The live file stays where it is: the engine must not rename anything.
    EXPECT_FALSE(compactor.ReplacesLiveFile());
}

TEST_F(CheckedCopyTest, ExistingDestinationIsNeverOverwritten) {
    test::WriteBytes(tmp, "older copy");
    EXPECT_NE(CompactError(), 0);
    EXPECT_EQ(test::ReadBytes(tmp), "older copy");
}

TEST_F(CheckedCopyTest, MissingSourceIsFileNotFound) {
    fs::remove(db);
    EXPECT_EQ(CompactError(), kErrFileNotFound);
    EXPECT_FALSE(fs::exists(tmp));
}

TEST_F(CheckedCopyTest, FileWithoutTheSignatureIsRefused) {
    test::WriteBytes(db, test::JetLikeBytes(8192, "Not a database!"));
    EXPECT_EQ(CompactError(), kErrUnrecognizedDbFormat);
    EXPECT_NE(lastError.find(db), std::string::npos);
    EXPECT_FALSE(fs::exists(tmp));
}

TEST_F(CheckedCopyTest, AceSignatureIsAccepted) {
    test::WriteBytes(db, test::JetLikeBytes(8192, "Standard ACE DB"));
    EXPECT_EQ(CompactError(), 0) << lastError;
}

// Another process holds the database open with a lock: the compaction fails and creates nothing.
class HeldDatabaseTest : public CheckedCopyTest, public ::testing::WithParamInterface<HeldLock> {};

TEST_P(HeldDatabaseTest, CompactFailsAsFileInUse) {
    LockHolderProcess holder(db, GetParam());
    EXPECT_EQ(CompactError(), kErrFileAlreadyInUse);
    EXPECT_NE(lastError.find("already in use"), std::string::npos);
    EXPECT_FALSE(fs::exists(tmp));
    EXPECT_EQ(test::ReadBytes(db), original);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HeldDatabaseTest,
                         ::testing::Values(HeldLock::FlockExclusive, HeldLock::FlockShared,
                                           HeldLock::PosixWrite, HeldLock::PosixRead));

// flock locks belong to an open file description: one taken through a second open() of this
// very process conflicts as well, no child needed.
TEST_F(CheckedCopyTest, FlockOnAnotherOpenFileDescriptionMakesCompactFail) {
    int fd = ::open(db.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(CompactError(), kErrFileAlreadyInUse);
    ::close(fd);
    EXPECT_EQ(CompactError(), 0) << lastError;
}

struct LockFileCase {
    const char* database;
    const char* lockFile;
};

class HeldLockFileTest : public CheckedCopyTest,
                         public ::testing::WithParamInterface<LockFileCase> {};

TEST_P(HeldLockFileTest, LockFileKeptLockedMakesCompactFail) {
    db = dir.File(GetParam().database);
    tmp = db + ".tmp";
    fs::copy_file(test::RealMdbFixture(), db, fs::copy_options::overwrite_existing);
    test::WriteBytes(dir.File(GetParam().lockFile), std::string(64, '\0'));
    {
        LockHolderProcess holder(dir.File(GetParam().lockFile), HeldLock::PosixWrite);
        EXPECT_EQ(CompactError(), kErrFileAlreadyInUse);
        EXPECT_NE(lastError.find(GetParam().lockFile), std::string::npos);
        EXPECT_FALSE(fs::exists(tmp));
    }
    // Nobody holds it any more: a stale lock file does not stop the copy.
    EXPECT_EQ(CompactError(), 0) << lastError;
}

INSTANTIATE_TEST_SUITE_P(Names, HeldLockFileTest,
                         ::testing::Values(LockFileCase{"shop.mdb", "shop.ldb"},
                                           LockFileCase{"SHOP.MDB", "SHOP.LDB"},
                                           LockFileCase{"shop.accdb", "shop.laccdb"}),
                         [](const auto& info) {
                             std::string name = info.param.lockFile;
                             for (auto& c : name) c = c == '.' ? '_' : c;
                             return name;
                         });

TEST_F(CheckedCopyTest, StaleUnlockedLockFileDoesNotStopTheCopy) {
    test::WriteBytes(dir.File("shop.ldb"), std::string(64, '\0'));
    EXPECT_EQ(CompactError(), 0) << lastError;
    EXPECT_EQ(test::ReadBytes(tmp), original);
}

// ---- Stale lock files ----------------------------------------------------------------------

class StaleLockFileTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    std::string lock = dir.File("shop.ldb");
};

TEST_F(StaleLockFileTest, AbsentLockFileIsReportedAsSuch) {
    EXPECT_FALSE(LockFileExists(lock));
    EXPECT_EQ(ClearStaleLockFile(platform::DefaultEnv(), lock), LockFileClearing::Absent);
}

TEST_F(StaleLockFileTest, UnlockedLockFileIsDeleted) {
    test::WriteBytes(lock, "ABCDEF");
    EXPECT_TRUE(LockFileExists(lock));
    EXPECT_EQ(ClearStaleLockFile(platform::DefaultEnv(), lock), LockFileClearing::Deleted);
    EXPECT_FALSE(fs::exists(lock));
}

// A Windows system would refuse the deletion of a lock file in use; this one would not, so the
// probe keeps a live lock file from being deleted under its program.
TEST_F(StaleLockFileTest, LockFileHeldByAnotherProgramIsLeftAlone) {
    test::WriteBytes(lock, "ABCDEF");
    LockHolderProcess holder(lock, HeldLock::PosixWrite);
    EXPECT_EQ(ClearStaleLockFile(platform::DefaultEnv(), lock), LockFileClearing::InUse);
    EXPECT_EQ(test::ReadBytes(lock), "ABCDEF");
}

// The deletion fails when the folder is not writable for the caller (run as another user when
// the tests run as root, who may delete anywhere): the first byte becomes 4, the rest stays.
TEST_F(StaleLockFileTest, UndeletableLockFileGetsByteFourAtItsStart) {
    fs::create_directory(dir.File("ro"));
    const std::string ro = dir.File("ro/shop.ldb");
    test::WriteBytes(ro, std::string("ABCDEF\0G", 8));
    fs::permissions(ro, fs::perms::all);
    fs::permissions(dir.File("ro"), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
    if (::geteuid() != 0)
        fs::permissions(dir.File("ro"), fs::perms::owner_write, fs::perm_options::remove);
    const int result = test::RunInChildAsOtherUser(
        [&] { return static_cast<int>(ClearStaleLockFile(platform::DefaultEnv(), ro)); });
    EXPECT_EQ(result, static_cast<int>(LockFileClearing::Overwritten));
    EXPECT_EQ(test::ReadBytes(ro), std::string("\x04"
                                               "BCDEF\0G",
                                               8));
}

// A stale lock file planted as a link to another file: the link is removed where it can be, and
// the file it points to is never opened or written, even where the link cannot be removed.
TEST_F(StaleLockFileTest, LockFileThatIsALinkIsNeverWrittenThrough) {
    const std::string victim = dir.File("victim.dat");
    test::WriteBytes(victim, "ABCDEF");
    fs::permissions(victim, fs::perms::all);  // the clearing user could write it
    fs::create_directory(dir.File("ro"));
    const std::string ro = dir.File("ro/shop.ldb");
    fs::create_symlink(victim, ro);
    fs::create_symlink(victim, lock);
    fs::permissions(dir.File("ro"), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
    if (::geteuid() != 0)
        fs::permissions(dir.File("ro"), fs::perms::owner_write, fs::perm_options::remove);

    const int result = test::RunInChildAsOtherUser(
        [&] { return static_cast<int>(ClearStaleLockFile(platform::DefaultEnv(), ro)); });
    EXPECT_EQ(result, static_cast<int>(LockFileClearing::Failed));
    EXPECT_EQ(test::ReadBytes(victim), "ABCDEF");

    EXPECT_EQ(ClearStaleLockFile(platform::DefaultEnv(), lock), LockFileClearing::Deleted);
    EXPECT_FALSE(LockFileExists(lock));
    EXPECT_EQ(test::ReadBytes(victim), "ABCDEF");
}

TEST_F(StaleLockFileTest, LockFileNeitherDeletableNorWritableIsAFailure) {
    fs::create_directory(dir.File("ro"));
    const std::string ro = dir.File("ro/shop.ldb");
    test::WriteBytes(ro, "ABCDEF");
    fs::permissions(ro, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    if (::geteuid() != 0)
        fs::permissions(dir.File("ro"), fs::perms::owner_write, fs::perm_options::remove);
    const int result = test::RunInChildAsOtherUser(
        [&] { return static_cast<int>(ClearStaleLockFile(platform::DefaultEnv(), ro)); });
    EXPECT_EQ(result, static_cast<int>(LockFileClearing::Failed));
    EXPECT_EQ(test::ReadBytes(ro), "ABCDEF");
}

}  // namespace
}  // namespace vorlund
