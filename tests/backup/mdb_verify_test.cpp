// Verification of an Access backup copy through the real MDBTools ODBC driver.
#include "backup/mdb_verify.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "backup/mdb_test_support.h"
#include "data/connection.h"
#include "support/odbc_env.h"
#include "support/temp_dir.h"
#include "util/run_error.h"
#include "util/sha256.h"

namespace vorlund {
namespace {
namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;

class VerifyAccessCopyTest : public ::testing::Test {
  protected:
    void SetUp() override { test::UsePrivateOdbcDrivers(); }
    // Verifies `path` against its own size and digest; the error (number, text) or (0, "").
    std::pair<int, std::string> VerifyAgainstItself(const std::string& path) {
        try {
            VerifyAccessCopy(path, Sha256File(path), fs::file_size(path));
            return {0, ""};
        } catch (const RunError& e) {
            return {e.Number(), e.Description()};
        }
    }
    test::TempDir dir;
};

TEST_F(VerifyAccessCopyTest, RealAccessFileListsItsTables) {
    const std::string copy = dir.File("shop.mdb");
    fs::copy_file(test::RealMdbFixture(), copy);
    const auto tables = VerifyAccessCopy(copy, Sha256File(test::RealMdbFixture()),
                                         fs::file_size(test::RealMdbFixture()));
    EXPECT_THAT(tables, Contains("Users"));
    EXPECT_THAT(tables, Contains("MSysObjects"));
}

// File names an Access file may carry on this system. The MDBTools driver reads its file name
// from the connection string up to the first ";" and keeps braces and quotes as part of the
// name, and the driver manager narrows the string to the process's character set; every one
// of these names is still read.
class AccessPathFormTest : public VerifyAccessCopyTest,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(AccessPathFormTest, CopyUnderThisNameIsVerified) {
    const std::string path = dir.File(GetParam());
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(test::RealMdbFixture(), path);
    EXPECT_EQ(VerifyAgainstItself(path), std::make_pair(0, std::string()));
    std::vector<std::string> tables;
    ReadThroughMdbTools(path, [&](Connection& cn) {
        for (auto rs = cn.OpenSchemaTables(); !rs->Eof(); rs->MoveNext())
            tables.push_back(rs->Text(2));
    });
    EXPECT_THAT(tables, Contains("Users"));
}

INSTANTIATE_TEST_SUITE_P(Names, AccessPathFormTest,
                         ::testing::Values("plain.mdb", "with blank.mdb", "中文資料庫.mdb",
                                           "semi;colon.mdb", "dir;x/shop.mdb", "eq=sign.mdb",
                                           "br{ace}.mdb", "quo\"te.mdb", "apo'st.mdb",
                                           "trailing.mdb ", "pct%41+b.mdb", "DBQ=x;DSN=y.mdb"),
                         [](const auto& info) { return "form" + std::to_string(info.index); });

TEST_F(VerifyAccessCopyTest, DigestMayBeGivenInUpperCase) {
    std::string digest = Sha256File(test::RealMdbFixture());
    for (auto& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_NO_THROW(
        VerifyAccessCopy(test::RealMdbFixture(), digest, fs::file_size(test::RealMdbFixture())));
}

// Files that carry the signature but are no readable database: MDBTools refuses them, even
// when size and digest match (they are checked against the file itself here).
struct BrokenCase {
    const char* name;
    std::string (*make)();
    const char* message;  // part of the error text
    const char* reason;   // the driver's own reason, part of the error text
};

std::string SignatureOverGarbage() { return test::JetLikeBytes(16384); }
std::string RealHeaderOverGarbage() {
    std::string bytes = test::ReadBytes(test::RealMdbFixture());
    for (size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
    return bytes;
}
std::string RealHeaderOnly() { return test::ReadBytes(test::RealMdbFixture()).substr(0, 4096); }

const BrokenCase kBroken[] = {
    {"signature_over_garbage", SignatureOverGarbage, kMsgMdbToolsCannotRead, "Unknown Jet version"},
    {"real_header_over_garbage", RealHeaderOverGarbage, kMsgMdbNoCatalogue,
     "Unable to read table MSysObjects"},
    {"real_header_only", RealHeaderOnly, kMsgMdbNoCatalogue, "Unable to read table MSysObjects"},
};

class BrokenAccessFileTest : public VerifyAccessCopyTest,
                             public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenAccessFileTest, FailsWithTheReason) {
    const std::string path = dir.File("broken.mdb");
    test::WriteBytes(path, GetParam().make());
    auto [number, text] = VerifyAgainstItself(path);
    EXPECT_NE(number, 0);
    EXPECT_THAT(text, HasSubstr(GetParam().message));
    EXPECT_THAT(text, HasSubstr(GetParam().reason));
    EXPECT_THAT(text, HasSubstr(path));
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenAccessFileTest, ::testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VerifyAccessCopyTest, CopyOfAnotherSizeFails) {
    const std::string copy = dir.File("shop.mdb");
    fs::copy_file(test::RealMdbFixture(), copy);
    fs::resize_file(copy, fs::file_size(copy) - 4096);
    try {
        VerifyAccessCopy(copy, Sha256File(test::RealMdbFixture()),
                         fs::file_size(test::RealMdbFixture()));
        FAIL() << "accepted";
    } catch (const RunError& e) {
        EXPECT_EQ(e.Number(), kErrDatabaseCorrupt);
        EXPECT_THAT(e.Description(), HasSubstr("bytes"));
    }
}

// One byte changed in a data page: the size matches and MDBTools may still open it, but the
// digest tells.
TEST_F(VerifyAccessCopyTest, CopyWithOneByteChangedFails) {
    const std::string copy = dir.File("shop.mdb");
    std::string bytes = test::ReadBytes(test::RealMdbFixture());
    bytes[bytes.size() - 100] ^= 0x01;
    test::WriteBytes(copy, bytes);
    try {
        VerifyAccessCopy(copy, Sha256File(test::RealMdbFixture()),
                         fs::file_size(test::RealMdbFixture()));
        FAIL() << "accepted";
    } catch (const RunError& e) {
        EXPECT_EQ(e.Number(), kErrDatabaseCorrupt);
        EXPECT_THAT(e.Description(), HasSubstr("does not hold the bytes"));
    }
}

TEST_F(VerifyAccessCopyTest, MissingCopyIsFileNotFound) {
    try {
        VerifyAccessCopy(dir.File("missing.mdb"), std::string(64, '0'), 4096);
        FAIL() << "accepted";
    } catch (const RunError& e) {
        EXPECT_EQ(e.Number(), kErrFileNotFound);
    }
}

}  // namespace
}  // namespace vorlund
