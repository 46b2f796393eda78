/*
 * Tests the text and file helpers: CRLF conversion, appending in the ANSI code page, reading, and
 * whole-file atomic writes with their modes and their clean-up on failure. Failures are RunError
 * exceptions, compared by number through ErrorNumberOf.
 */
#include "util/text_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "support/temp_dir.h"
#include "util/run_error.h"

namespace vorlund {
namespace {

// Existing CRLF pairs are left alone; only a lone LF gains a CR.
TEST(ToCrLfTest, TurnsBareLineFeedsOnly) {
    EXPECT_EQ(ToCrLf("a\nb\r\nc\n"), "a\r\nb\r\nc\r\n");
    EXPECT_EQ(ToCrLf(""), "");
}

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

using test::FileMode;

// Returns the number of the RunError the action throws, or 0 when it throws none. Other exceptions
// pass through to the test.
int ErrorNumberOf(void (*action)(const std::string&), const std::string& path) {
    try {
        action(path);
    } catch (const RunError& e) {
        return e.Number();
    }
    return 0;
}

TEST(AppendTextTest, AppendsInTheCodePageAndCreatesTheFile) {
    TempDir dir;
    const char* old = std::getenv("VORLUND_CODEPAGE");
    const std::string saved = old ? old : "";
    ::setenv("VORLUND_CODEPAGE", "CP950", 1);
    // The cache is reset so the new code page takes effect. The variable and the cache are
    // restored before the check, so a failure cannot leave CP950 in place for later tests.
    platform::ResetCodePageCache();
    const std::string file = dir.File("VORLUND.LOG");
    AppendAnsiText(platform::DefaultEnv(), file, "資料庫\r\n");
    AppendAnsiText(platform::DefaultEnv(), file, "ok\r\n");
    if (old) {
        ::setenv("VORLUND_CODEPAGE", saved.c_str(), 1);
    } else {
        ::unsetenv("VORLUND_CODEPAGE");
    }
    platform::ResetCodePageCache();
    EXPECT_EQ(ReadBytes(file), "\xB8\xEA\xAE\xC6\xAE\x77\r\nok\r\n");
}

TEST(AppendTextTest, UnwritablePlaceIsARunError) {
    TempDir dir;
    WriteBytes(dir.File("plain"), "x");
    // A path through a regular file and a path naming a folder both fail.
    EXPECT_THROW(AppendBytes(platform::DefaultEnv(), dir.File("plain/log"), "x"), RunError);
    EXPECT_THROW(AppendBytes(platform::DefaultEnv(), dir.Str(), "x"), RunError);
}

TEST(ReadFileTest, MissingFolderAndFileErrors) {
    TempDir dir;
    auto read = [](const std::string& p) { ReadFileBytes(platform::DefaultEnv(), p); };
    EXPECT_EQ(ErrorNumberOf(read, dir.File("missing")), kErrFileNotFound);
    // Reading a folder gives a different number from reading a missing file.
    EXPECT_EQ(ErrorNumberOf(read, dir.Str()), kErrPathFileAccess);
    EXPECT_EQ(ReadFileBytesOrEmpty(platform::DefaultEnv(), dir.File("missing")), "");
    // An embedded NUL and a CRLF come back unchanged.
    WriteBytes(dir.File("bin"), std::string("a\0b\r\n", 5));
    EXPECT_EQ(ReadFileBytes(platform::DefaultEnv(), dir.File("bin")), std::string("a\0b\r\n", 5));
}

TEST(AtomicWriteTest, NewFileModesAndKeptMode) {
    TempDir dir;
    const std::string plain = dir.File("plain.txt");
    WriteFileAtomically(platform::DefaultEnv(), plain, "one");
    EXPECT_EQ(ReadBytes(plain), "one");
    // A new file written without a mode gets 0644.
    EXPECT_EQ(FileMode(plain), 0644u);

    const std::string secret = dir.File("secret.sh");
    WriteFileAtomically(platform::DefaultEnv(), secret, "two", 0600);
    EXPECT_EQ(FileMode(secret), 0600u);
    // Rewritten without a mode: the file keeps its own.
    WriteFileAtomically(platform::DefaultEnv(), secret, "three");
    EXPECT_EQ(ReadBytes(secret), "three");
    EXPECT_EQ(FileMode(secret), 0600u);
}

TEST(AtomicWriteTest, FailureThrowsAndLeavesNothingBehind) {
    TempDir dir;
    WriteBytes(dir.File("plain"), "x");
    // Both a path through a file and a missing parent folder throw.
    EXPECT_THROW(WriteFileAtomically(platform::DefaultEnv(), dir.File("plain/inner.txt"), "y"),
                 RunError);
    EXPECT_THROW(WriteFileAtomically(platform::DefaultEnv(), dir.File("missing/inner.txt"), "y"),
                 RunError);
    // A folder stands where the file should go: the rename fails, the temporary file goes.
    fs::create_directories(dir.File("folder"));
    WriteBytes(dir.File("folder/keep"), "k");
    EXPECT_THROW(WriteFileAtomically(platform::DefaultEnv(), dir.File("folder"), "y"), RunError);
    EXPECT_EQ(ReadBytes(dir.File("folder/keep")), "k");
    // Only plain and folder may remain.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(dir.Path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2) << "a temporary file was left behind";
}

}  // namespace
}  // namespace vorlund
