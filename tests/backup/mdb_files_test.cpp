#include "backup/mdb_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "backup/mdb_test_support.h"
#include "support/temp_dir.h"

namespace vorlund {
namespace {
using test::JetLikeBytes;

// ---- LockFileName ------------------------------------------------------------------------

struct LockNameCase {
    const char* path;
    const char* lock;
};

const LockNameCase kLockNames[] = {
    {"D:\\Data\\shop.mdb", "D:\\Data\\shop.ldb"},
    {"D:\\MDBDATA\\shop.mdb", "D:\\LDBDATA\\shop.ldb"},  // the folder changes too
    {"/srv/MDBDATA/shop.mdb", "/srv/LDBDATA/shop.ldb"},
    {"D:\\DATA\\SHOP.MDB", "D:\\DATA\\SHOP.LDB"},
    {"/srv/data/Shop.Mdb", "/srv/data/Shop.Ldb"},
    {"/srv/data/shop.mDB", "/srv/data/shop.lDB"},
    {"/srv/mdbmdb/xmdbx.mdb", "/srv/ldbldb/xldbx.ldb"},
    {"/srv/mmdb/shop.mdbx", "/srv/mldb/shop.ldbx"},
    {"/srv/data/shop.accdb", "/srv/data/shop.accdb"},  // no "MDB" in it: unchanged
    {"/srv/data/shop.mde", "/srv/data/shop.mde"},
    {"/srv/m-d-b/shop", "/srv/m-d-b/shop"},
    {"", ""},
};

class LockFileNameTest : public ::testing::TestWithParam<LockNameCase> {};

TEST_P(LockFileNameTest, ReplacesEveryMdbKeepingTheLetterCase) {
    EXPECT_EQ(LockFileName(GetParam().path), GetParam().lock);
}

INSTANTIATE_TEST_SUITE_P(Names, LockFileNameTest, ::testing::ValuesIn(kLockNames));

// ---- Size floor and signature ------------------------------------------------------------

struct FileCase {
    const char* name;
    std::string bytes;
    bool sizeAcceptable;
    bool signature;
};

const FileCase kFiles[] = {
    {"jet_2048", JetLikeBytes(2048), true, true},
    {"jet_2047", JetLikeBytes(2047), false, true},
    {"ace_4096", JetLikeBytes(4096, "Standard ACE DB"), true, true},
    {"no_signature", JetLikeBytes(4096, "Not a database!"), true, false},
    {"signature_lower_case", JetLikeBytes(4096, "standard jet db"), true, false},
    {"signature_at_byte_0", "Standard Jet DB" + std::string(4096, '\0'), true, false},
    {"signature_cut_short", JetLikeBytes(18), false, false},
    {"header_only", JetLikeBytes(19), false, true},
    {"empty", "", false, false},
};

class MdbFileCheckTest : public ::testing::TestWithParam<FileCase> {
  protected:
    test::TempDir dir;
};

TEST_P(MdbFileCheckTest, SizeFloorAndSignature) {
    const std::string path = dir.File("db.mdb");
    test::WriteBytes(path, GetParam().bytes);
    EXPECT_EQ(MdbSizeAcceptable(path), GetParam().sizeAcceptable);
    EXPECT_EQ(HasJetSignature(path), GetParam().signature);
}

INSTANTIATE_TEST_SUITE_P(Files, MdbFileCheckTest, ::testing::ValuesIn(kFiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MdbFileCheck, MissingFileAndFolderFailBothChecks) {
    test::TempDir dir;
    EXPECT_FALSE(MdbSizeAcceptable(dir.File("missing.mdb")));
    EXPECT_FALSE(HasJetSignature(dir.File("missing.mdb")));
    EXPECT_FALSE(MdbSizeAcceptable(dir.Str()));
    EXPECT_FALSE(HasJetSignature(dir.Str()));
}

TEST(MdbFileCheck, RealAccessFilePassesBoth) {
    EXPECT_TRUE(MdbSizeAcceptable(test::RealMdbFixture()));
    EXPECT_TRUE(HasJetSignature(test::RealMdbFixture()));
}

// ---- Lock files beside a database --------------------------------------------------------

TEST(LockFilesBeside, FindsLdbAndLaccdbOfTheSameNameInAnyCase) {
    test::TempDir dir;
    for (const char* name : {"SHOP.LDB", "shop.laccdb", "shop.mdb", "shop.ldb.bak", "shopx.ldb",
                             "other.ldb", "shop.tmp"}) {
        test::WriteBytes(dir.File(name), "x");
    }
    auto found = LockFilesBeside(dir.File("shop.mdb"));
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{dir.File("SHOP.LDB"), dir.File("shop.laccdb")}));
}

TEST(LockFilesBeside, LooksInTheDatabaseFolderNotWhereTheLockNameRulePoints) {
    test::TempDir dir;
    test::WriteBytes(dir.File("MDBDATA/shop.mdb"), "x");
    test::WriteBytes(dir.File("MDBDATA/shop.ldb"), "x");
    EXPECT_EQ(LockFilesBeside(dir.File("MDBDATA/shop.mdb")),
              std::vector<std::string>{dir.File("MDBDATA/shop.ldb")});
    EXPECT_TRUE(LockFilesBeside(dir.File("nowhere/shop.mdb")).empty());
}

}  // namespace
}  // namespace vorlund
