/*
 * Checks Sha256File and Sha256Bytes against fixed digest vectors, against the sha256sum tool on a
 * file of several megabytes, and checks the error given for a missing file. Each vector goes
 * through both the file path and the in-memory path, so the two must agree with each other and
 * with the vector.
 */
#include "util/sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "support/temp_dir.h"
#include "util/run_error.h"

namespace vorlund {
namespace {

struct DigestCase {
    const char* name;
    std::string bytes;
    const char* sha256;
};

// Published test vectors (FIPS 180-2 examples and the empty message).
const DigestCase kVectors[] = {
    {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"two_blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"million_a", std::string(1000000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

class Sha256VectorTest : public ::testing::TestWithParam<DigestCase> {};

TEST_P(Sha256VectorTest, FileDigestMatches) {
    test::TempDir dir;
    test::WriteBytes(dir.File("f"), GetParam().bytes);
    EXPECT_EQ(Sha256File(dir.File("f")), GetParam().sha256);
}

TEST_P(Sha256VectorTest, BytesDigestMatches) {
    EXPECT_EQ(Sha256Bytes(GetParam().bytes), GetParam().sha256);
}

// The name field becomes each test's suffix, so a failure shows which vector it was.
INSTANTIATE_TEST_SUITE_P(Vectors, Sha256VectorTest, ::testing::ValuesIn(kVectors),
                         [](const auto& info) { return std::string(info.param.name); });

// A file several read buffers long, checked against coreutils' independent implementation.
TEST(Sha256Test, LongFileMatchesSha256sum) {
    test::TempDir dir;
    std::string bytes;
    // A length of 5 MiB + 3 is not a multiple of the 64-byte block, and the bytes cycle through 0
    // to 250.
    for (int i = 0; i < 5 * 1024 * 1024 + 3; ++i) bytes += static_cast<char>(i % 251);
    test::WriteBytes(dir.File("big"), bytes);
    platform::ProcessSpec launch;
    launch.argv = {"sha256sum", dir.File("big")};
    launch.stdoutFile = dir.File("out");
    int exitCode = -1;
    const platform::ProcessHandle process = platform::StartProcess(launch);
    ASSERT_TRUE(process.Started());
    ASSERT_TRUE(platform::WaitFor(process, -1, exitCode));
    ASSERT_EQ(exitCode, 0);
    // sha256sum prints the hex digest first, so its first 64 characters are compared.
    EXPECT_EQ(Sha256File(dir.File("big")), test::ReadBytes(dir.File("out")).substr(0, 64));
}

TEST(Sha256Test, MissingFileIsFileNotFound) {
    test::TempDir dir;
    try {
        Sha256File(dir.File("missing"));
        FAIL() << "no error";
    } catch (const RunError& e) {
        // The message must name the file.
        EXPECT_EQ(e.Number(), kErrFileNotFound);
        EXPECT_NE(e.Description().find("missing"), std::string::npos);
    }
}

}  // namespace
}  // namespace vorlund
