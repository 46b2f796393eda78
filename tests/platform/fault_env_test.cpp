// The tests' fault-injecting environment fails exactly the calls it is told to, the way the
// system would fail them, and passes everything else on.
#include "support/fault_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace vorlund::platform {
namespace {
namespace fs = std::filesystem;

class FaultEnvTest : public ::testing::Test {
  protected:
    FaultEnvTest() {
        fs::create_directories(full);
        fs::create_directories(other);
    }
    test::TempDir dir;
    const std::string full = dir.File("full");
    const std::string other = dir.File("other");
    test::FaultEnv env;
};

TEST_F(FaultEnvTest, FolderTakesItsBytesThenReportsNoSpaceKeepingWhatFit) {
    env.FillUpAfter(full, 10);
    EXPECT_TRUE(env.WriteFile(full + "/log", "123456", FileOpen::Append, 0600, false));
    const FileStatus past = env.WriteFile(full + "/log", "789abc", FileOpen::Append, 0600, false);
    EXPECT_EQ(past.error, std::errc::no_space_on_device);
    EXPECT_STREQ(past.step, "write");
    EXPECT_EQ(test::ReadBytes(full + "/log"), "123456789a");
    EXPECT_EQ(env.FreeSpace(full).value(), 0u);
    // A replacement or a copy that does not fit leaves nothing behind.
    std::string temp;
    EXPECT_EQ(env.ReplaceFile(full + "/log", "new", 0600, temp).error,
              std::errc::no_space_on_device);
    EXPECT_EQ(test::ReadBytes(full + "/log"), "123456789a");
    ASSERT_TRUE(env.WriteFile(other + "/source", "abc", FileOpen::Truncate, 0600, false));
    EXPECT_EQ(env.CopyToNewFile(other + "/source", full + "/copy", 0600),
              std::errc::no_space_on_device);
    EXPECT_FALSE(fs::exists(full + "/copy"));
    // Other folders are not touched.
    EXPECT_TRUE(env.WriteFile(other + "/log", "123456789abc", FileOpen::Append, 0600, false));
    EXPECT_EQ(env.Faults(), 3);
}

// A program handed a new file in a full folder meets the full device's ENOSPC.
TEST_F(FaultEnvTest, ProgramWritingIntoAFullFolderFails) {
    env.FillUpAfter(full, 0);
    Result<HeldFile> made = env.CreateHeldFile(full + "/dump", 0600);
    ASSERT_TRUE(made);
    EXPECT_TRUE(fs::exists(full + "/dump"));
    ProcessSpec launch;
    // Opened again by its name, as pg_dump opens the file it is handed.
    launch.argv = {"sh", "-c", "cat /etc/passwd > " + env.InheritedFilePath()};
    launch.inheritFile = &made.value();
    const ProcessHandle child = env.StartProcess(launch);
    int code = 0;
    ASSERT_TRUE(env.WaitFor(child, -1, code));
    EXPECT_NE(code, 0);
    EXPECT_EQ(fs::file_size(full + "/dump"), 0u);
}

TEST_F(FaultEnvTest, SyncRenameRemoveAndWriteFailWithEioInTheirFolderOnly) {
    ASSERT_TRUE(env.WriteFile(full + "/f", "x", FileOpen::Truncate, 0600, false));
    ASSERT_TRUE(env.WriteFile(other + "/r", "x", FileOpen::Truncate, 0600, false));
    env.FailSync(full);
    env.FailRename(full);
    env.FailRemove(full);
    env.FailWrites(full);
    EXPECT_EQ(env.RemoveFile(full + "/f"), std::errc::io_error);
    EXPECT_TRUE(fs::exists(full + "/f"));
    EXPECT_FALSE(env.RemoveFile(other + "/r"));
    EXPECT_FALSE(fs::exists(other + "/r"));
    EXPECT_EQ(env.SyncPath(full + "/f"), std::errc::io_error);
    EXPECT_EQ(env.SyncPath(full), std::errc::io_error);
    EXPECT_FALSE(env.SyncPath(other));
    EXPECT_EQ(env.RenameFile(full + "/f", full + "/g"), std::errc::io_error);
    EXPECT_TRUE(fs::exists(full + "/f"));
    EXPECT_EQ(env.WriteFile(full + "/f", "y", FileOpen::Append, 0600, false).error,
              std::errc::io_error);
    EXPECT_EQ(test::ReadBytes(full + "/f"), "x");
    EXPECT_FALSE(env.RenameFile(full + "/f", other + "/f"));  // the target folder is fine
}

// A short write that nobody notices: the call says all went well, half of it is there.
TEST_F(FaultEnvTest, ShortWritesLoseTheirSecondHalfSilently) {
    env.ShortWrites(full);
    EXPECT_TRUE(env.WriteFile(full + "/f", "abcdef", FileOpen::Truncate, 0600, false));
    EXPECT_EQ(test::ReadBytes(full + "/f"), "abc");
    ASSERT_TRUE(env.WriteFile(other + "/s", "12345678", FileOpen::Truncate, 0600, false));
    EXPECT_FALSE(env.CopyToNewFile(other + "/s", full + "/copy", 0600));
    EXPECT_EQ(test::ReadBytes(full + "/copy"), "1234");
}

TEST_F(FaultEnvTest, NeverEndingProgramRunsUntilStopped) {
    env.NeverEnding("true");
    ProcessSpec launch;
    launch.argv = {"true"};
    const ProcessHandle child = env.StartProcess(launch);
    ASSERT_TRUE(child.Started());
    int code = 0;
    EXPECT_FALSE(env.WaitFor(child, 100, code));
    env.StopProcess(child, 1000);
    ASSERT_TRUE(env.WaitFor(child, -1, code));
    EXPECT_EQ(code, 128 + 15);  // ended by the polite request
}

}  // namespace
}  // namespace vorlund::platform
