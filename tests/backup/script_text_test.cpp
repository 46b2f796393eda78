// Quoting of the command files: a quoted value must reach the program byte for byte, whatever
// it holds, and a batch value that cannot be carried safely must be refused, not mangled.
#include "backup/script_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/program_folder.h"
#include "support/temp_dir.h"
#include "util/process.h"
#include "util/run_error.h"

namespace vorlund {
namespace {

// Each value goes to printf as an argument of its own and must come back equal. The list mixes
// both quote kinds, command substitution, shell operators, variables, a leading dash, glob
// characters, a newline, the empty string and non-ASCII text.
const std::vector<std::string> kHostileValues = {
    "plain",
    "with blank",
    "it's",
    "'",
    "''",
    "\"double\"",
    "$(touch /tmp/vorlund-pwned)",
    "`id`",
    "a;b|c&d>e<f",
    "$HOME ${PATH}",
    "back\\slash",
    "-starts-with-dash",
    "*?[glob]",
    "line\nbreak",
    "",
    "中文資料庫",
};

// The real /bin/sh reads the quoted command and prints each argument on its own record.
TEST(ShellQuoteTest, EveryValueReachesTheProgramUnchanged) {
    test::TempDir dir;
    const std::string out = dir.File("out");
    // The C++ literal holds %s, a backslash and 0, so printf reuses that format once per argument
    // and ends each value with a NUL byte. No value can contain a NUL, so a newline or an empty
    // value stays distinguishable.
    std::vector<std::string> argv = {"printf", "%s\\0"};
    argv.insert(argv.end(), kHostileValues.begin(), kHostileValues.end());
    const std::string script = dir.File("s.sh");
    test::WriteBytes(script, ShellCommandLine(argv) + " > " + ShellQuote(out) + "\n");
    platform::ProcessSpec launch;
    launch.argv = {"/bin/sh", script};
    ASSERT_EQ(ShellAndWait(platform::DefaultEnv(), launch), 0);

    std::string got = test::ReadBytes(out);
    std::vector<std::string> args;
    size_t start = 0;
    // Cuts the output at each NUL, so two NULs in a row give the empty value. Bytes after the last
    // NUL would be dropped, which would make the comparison fail.
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] == '\0') {
            args.push_back(got.substr(start, i - start));
            start = i + 1;
        }
    }
    EXPECT_EQ(args, kHostileValues);
    EXPECT_FALSE(std::filesystem::exists("/tmp/vorlund-pwned"));
}

// quoted is what BatQuote returns, always wrapped in double quotes. arg is what BatArg returns: in
// these cases it leaves shop, BDGJ and user@host bare and quotes the rest. Both double every
// percent sign.
struct BatCase {
    std::string value;
    std::string quoted;
    std::string arg;
};

TEST(BatQuoteTest, QuotesAndKeepsVariablesFromExpanding) {
    const BatCase cases[] = {
        {"shop", "\"shop\"", "shop"},
        {"BDGJ", "\"BDGJ\"", "BDGJ"},
        {"my db", "\"my db\"", "\"my db\""},
        {"a&b", "\"a&b\"", "\"a&b\""},
        {"100%", "\"100%%\"", "\"100%%\""},
        {"%PATH%", "\"%%PATH%%\"", "\"%%PATH%%\""},
        {"user@host", "\"user@host\"", "user@host"},
        {"", "\"\"", "\"\""},
        {"C:\\PostgreSQL\\9.5\\bin\\pg_dump.exe", "\"C:\\PostgreSQL\\9.5\\bin\\pg_dump.exe\"",
         "\"C:\\PostgreSQL\\9.5\\bin\\pg_dump.exe\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BatQuote(c.value), c.quoted) << c.value;
        EXPECT_EQ(BatArg(c.value), c.arg) << c.value;
    }
}

TEST(BatQuoteTest, RefusesWhatAQuotedStretchCannotHold) {
    // None of these may come back quoted: each must throw RunError with kErrInvalidArgument, and a
    // normal return is recorded as a failure.
    for (const std::string v : {"a\"b", "line\r\nbreak", "lf\n"}) {
        try {
            BatQuote(v);
            ADD_FAILURE() << "accepted: " << v;
        } catch (const RunError& e) {
            EXPECT_EQ(e.Number(), kErrInvalidArgument);
        }
    }
}

// The old text is longer and the mode is 0666. The checks therefore show that no old bytes remain
// and that the mode becomes 0700 instead of being kept.
TEST(WriteCommandFileTest, ReplacesTheFileWithModeOwnerOnly) {
    test::ProgramFolder home;
    const std::string path = home.File("cmd.sh");
    test::WriteBytes(path, "old text that is longer than the new one\n");
    ::chmod(path.c_str(), 0666);
    ASSERT_TRUE(WriteCommandFile(platform::DefaultEnv(), path, "new\n"));
    EXPECT_EQ(test::ReadBytes(path), "new\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(WriteCommandFileTest, DoesNotWriteThroughAPlantedLink) {
    test::ProgramFolder home;
    const std::string victim = home.File("victim");
    test::WriteBytes(victim, "keep");
    const std::string path = home.File("cmd.sh");
    // cmd.sh starts as a symbolic link to victim. Afterwards victim must be unchanged and cmd.sh a
    // regular file holding the new text.
    std::filesystem::create_symlink(victim, path);
    ASSERT_TRUE(WriteCommandFile(platform::DefaultEnv(), path, "new\n"));
    EXPECT_EQ(test::ReadBytes(victim), "keep");
    EXPECT_EQ(test::ReadBytes(path), "new\n");
    EXPECT_FALSE(std::filesystem::is_symlink(path));
}

TEST(WriteCommandFileTest, AFolderThatCannotHoldTheFileIsReportedWithTheWritersLabel) {
    test::ProgramFolder home;
    test::WriteBytes(home.File("plain"), "x");
    // The parent of cmd.sh is a regular file, so nothing can be created under it. The call returns
    // false, the error log names WriteTEXT and exactly one message box is shown.
    EXPECT_FALSE(WriteCommandFile(platform::DefaultEnv(), home.File("plain") + "/cmd.sh", "x\n"));
    EXPECT_NE(home.ErrText().find("WriteTEXT"), std::string::npos) << home.ErrText();
    EXPECT_EQ(home.ui.boxes.size(), 1u);
}

}  // namespace
}  // namespace vorlund
