// The system environment as an object: the default one speaks typed errors and a forwarding one
// passes every call on.
#include "platform/env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace vorlund::platform {
namespace {
namespace fs = std::filesystem;

// Every call to DefaultEnv returns the same instance.
TEST(DefaultEnvTest, IsOneObjectForTheWholeProcess) { EXPECT_EQ(&DefaultEnv(), &DefaultEnv()); }

// Failures come back as std::error_code values that compare to std::errc. ReplaceFile also names
// the step that failed, here "create" because the folder is missing. CreateHeldFile refuses an
// existing file with file_exists.
TEST(DefaultEnvTest, FailuresComeBackAsErrorCodesWithTheirStep) {
    test::TempDir dir;
    Env& env = DefaultEnv();
    EXPECT_EQ(env.RemoveFile(dir.File("missing")), std::errc::no_such_file_or_directory);
    EXPECT_EQ(env.RenameFile(dir.File("missing"), dir.File("b")),
              std::errc::no_such_file_or_directory);
    std::string temp;
    const FileStatus replaced = env.ReplaceFile(dir.File("no/such/folder/f"), "x", 0600, temp);
    EXPECT_EQ(replaced.error, std::errc::no_such_file_or_directory);
    EXPECT_STREQ(replaced.step, "create");
    ASSERT_TRUE(env.WriteFile(dir.File("there"), "x", FileOpen::Truncate, 0600, false));
    const Result<HeldFile> again = env.CreateHeldFile(dir.File("there"), 0600);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), std::errc::file_exists);
    // FreeSpace of a missing path is an error. Of the temp folder, it is a positive byte count.
    EXPECT_FALSE(env.FreeSpace(dir.File("missing")));
    const Result<std::uint64_t> free = env.FreeSpace(dir.Str());
    ASSERT_TRUE(free);
    EXPECT_GT(free.value(), 0u);
}

// A ScopedEnv given nullopt unsets the variable for the scope. Any one of the three being set is
// enough, but set to an empty string counts as absent.
TEST(DefaultEnvTest, DisplayIsThereWhenAnyOfItsVariablesIsSet) {
    test::ScopedEnv display("DISPLAY", std::nullopt);
    test::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    test::ScopedEnv qpa("QT_QPA_PLATFORM", std::nullopt);
    EXPECT_FALSE(DefaultEnv().DisplayAvailable());
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        test::ScopedEnv set(name, std::string(":1"));
        EXPECT_TRUE(DefaultEnv().DisplayAvailable()) << name;
    }
    test::ScopedEnv empty("DISPLAY", std::string());
    EXPECT_FALSE(DefaultEnv().DisplayAvailable());
}

// A test environment overrides one call; everything else reaches the system.
class RenameRefused : public ForwardingEnv {
  public:
    using ForwardingEnv::ForwardingEnv;
    // The override refuses every rename with io_error and leaves both files untouched.
    std::error_code RenameFile(const std::string&, const std::string&) override {
        return std::make_error_code(std::errc::io_error);
    }
};

TEST(ForwardingEnvTest, PassesOnWhatItDoesNotOverride) {
    test::TempDir dir;
    RenameRefused env(DefaultEnv());
    ASSERT_TRUE(env.WriteFile(dir.File("a"), "bytes", FileOpen::Truncate, 0600, false));
    EXPECT_EQ(test::ReadBytes(dir.File("a")), "bytes");
    EXPECT_EQ(env.RenameFile(dir.File("a"), dir.File("b")), std::errc::io_error);
    EXPECT_TRUE(fs::exists(dir.File("a")));
    // Calls that are not overridden reach the wrapped environment. A successful SyncPath gives an
    // empty error code, and Target returns the wrapped environment itself.
    EXPECT_FALSE(env.SyncPath(dir.File("a")));
    EXPECT_EQ(env.ProgramFolder(), DefaultEnv().ProgramFolder());
    EXPECT_EQ(&env.Target(), &DefaultEnv());
}

}  // namespace
}  // namespace vorlund::platform
