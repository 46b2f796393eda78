// The lock probe and the checked copy of the platform seam.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"

namespace vorlund::platform {
namespace {
namespace fs = std::filesystem;
using test::HeldLock;
using test::LockHolderProcess;

class FileLockTest : public ::testing::Test {
  protected:
    void SetUp() override { test::WriteBytes(file, std::string(4096, 'x')); }
    test::TempDir dir;
    std::string file = dir.File("shop.mdb");
};

TEST_F(FileLockTest, UnlockedFileIsFreeAndTheProbeLeavesNoLockBehind) {
    EXPECT_EQ(FileLockedByOther(file), 0);
    // The probe's own flock attempt is dropped again: someone else can still lock exclusively.
    int fd = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
    EXPECT_EQ(FileLockedByOther(file), 0);
}

TEST_F(FileLockTest, MissingFileIsReportedAsAnOpenError) {
    EXPECT_EQ(FileLockedByOther(dir.File("missing.mdb")), -ENOENT);
}

// Locks of another process, of every kind a program might use on a database it has open.
class LockOfAnotherProcessTest : public FileLockTest,
                                 public ::testing::WithParamInterface<HeldLock> {};

TEST_P(LockOfAnotherProcessTest, IsSeen) {
    {
        LockHolderProcess holder(file, GetParam());
        EXPECT_EQ(FileLockedByOther(file), 1);
    }
    EXPECT_EQ(FileLockedByOther(file), 0);  // released with the holder
}

INSTANTIATE_TEST_SUITE_P(Kinds, LockOfAnotherProcessTest,
                         ::testing::Values(HeldLock::FlockExclusive, HeldLock::FlockShared,
                                           HeldLock::PosixWrite, HeldLock::PosixRead));

// flock and OFD record locks belong to an open file description, so a lock taken through
// another open() of this same process counts as another holder too.
TEST_F(FileLockTest, FlockOnAnotherOpenFileOfThisProcessIsSeen) {
    int fd = ::open(file.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(FileLockedByOther(file), 1);
    ::close(fd);
    EXPECT_EQ(FileLockedByOther(file), 0);
}

TEST_F(FileLockTest, OfdRecordLockOnAnotherOpenFileOfThisProcessIsSeen) {
    int fd = ::open(file.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 100;
    lock.l_len = 10;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
    EXPECT_EQ(FileLockedByOther(file), 1);
    ::close(fd);
    EXPECT_EQ(FileLockedByOther(file), 0);
}

// ---- CopyToNewFile -----------------------------------------------------------------------

TEST_F(FileLockTest, CopyIsByteIdenticalAcrossBufferBoundariesAndOwnerOnly) {
    std::string bytes;
    for (unsigned i = 0; i < 3u * 1024 * 1024 + 17; ++i)
        bytes += static_cast<char>((i * 7919u) >> 3);
    test::WriteBytes(file, bytes);
    const mode_t old = ::umask(0);
    const int err = CopyToNewFile(file, dir.File("copy.tmp"), 0600);
    ::umask(old);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(test::ReadBytes(dir.File("copy.tmp")), bytes);
    EXPECT_EQ(fs::status(dir.File("copy.tmp")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(FileLockTest, CopyNeverReplacesAnExistingFileOrFollowsALink) {
    test::WriteBytes(dir.File("there.tmp"), "keep me");
    EXPECT_EQ(CopyToNewFile(file, dir.File("there.tmp"), 0600), EEXIST);
    EXPECT_EQ(test::ReadBytes(dir.File("there.tmp")), "keep me");

    fs::create_symlink(dir.File("target"), dir.File("link.tmp"));
    EXPECT_NE(CopyToNewFile(file, dir.File("link.tmp"), 0600), 0);
    EXPECT_FALSE(fs::exists(dir.File("target")));
}

TEST_F(FileLockTest, CopyOfAMissingSourceCreatesNothing) {
    EXPECT_EQ(CopyToNewFile(dir.File("missing"), dir.File("copy.tmp"), 0600), ENOENT);
    EXPECT_FALSE(fs::exists(dir.File("copy.tmp")));
}

TEST_F(FileLockTest, CopyIntoAMissingFolderFails) {
    EXPECT_EQ(CopyToNewFile(file, dir.File("no/such/copy.tmp"), 0600), ENOENT);
}

// The kernel's file-to-file copy may refuse a pair of files (one on another file system, here
// the memory file system /dev/shm): the bytes are then read and written by the program; an
// empty file is copied empty either way.
TEST_F(FileLockTest, CopyFromAnotherFileSystemOrOfNothingIsByteIdentical) {
    std::string shm = "/dev/shm/vorlund-copy-XXXXXX";
    ASSERT_NE(::mkdtemp(shm.data()), nullptr) << "the test needs the memory file system /dev/shm";
    struct Removed {
        std::string folder;
        ~Removed() { fs::remove_all(folder); }
        std::string File(const std::string& name) const { return folder + "/" + name; }
    } elsewhere{shm};
    std::string bytes;
    for (unsigned i = 0; i < 2u * 1024 * 1024 + 5; ++i) bytes += static_cast<char>(i * 31u);
    const struct {
        std::string source, bytes;
    } cases[] = {
        {elsewhere.File("big"), bytes},
        {elsewhere.File("empty"), ""},
        {dir.File("empty"), ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        test::WriteBytes(c.source, c.bytes);
        const std::string copy = dir.File("copy" + std::to_string(n++) + ".tmp");
        ASSERT_EQ(CopyToNewFile(c.source, copy, 0600), 0);
        EXPECT_EQ(test::ReadBytes(copy), c.bytes);
    }
}

// ---- StandardErrorCapture ------------------------------------------------------------------

TEST(StandardErrorCaptureTest, CollectsWhatLibrariesPrintAndGivesStandardErrorBack) {
    struct stat before {};
    ASSERT_EQ(::fstat(STDERR_FILENO, &before), 0);
    {
        StandardErrorCapture capture;
        std::fprintf(stderr, "Unknown Jet version: %x\n", 0x5a);
        (void)!::write(STDERR_FILENO, "raw line\n", 9);
        EXPECT_EQ(capture.Text(), "Unknown Jet version: 5a\nraw line\n");
        {
            StandardErrorCapture inner;
            std::fputs("inner only\n", stderr);
            EXPECT_EQ(inner.Text(), "inner only\n");
        }
        std::fputs("outer again\n", stderr);
        EXPECT_EQ(capture.Text(), "Unknown Jet version: 5a\nraw line\nouter again\n");
    }
    struct stat after {};
    ASSERT_EQ(::fstat(STDERR_FILENO, &after), 0);
    EXPECT_EQ(after.st_dev, before.st_dev);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

}  // namespace
}  // namespace vorlund::platform
