// The manifest's lines are sha256sum's, odd file names included, and a promotion moves the
// previous generation's entry to the old name.
#include "backup/manifest.h"

#include <gtest/gtest.h>

#include <string>

#include "backup/promote.h"
#include "platform/platform.h"
#include "support/temp_dir.h"
#include "util/process.h"
#include "util/sha256.h"

namespace vorlund {
namespace {

const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');

TEST(ManifestLineTest, WritesAndReadsSha256sumLines) {
    struct Case {
        std::string name;
        std::string line;
    };
    const Case cases[] = {
        {"shop.backup", kHashA + "  shop.backup"},
        {"name with  spaces.BAK", kHashA + "  name with  spaces.BAK"},
        {"賬務.mdb", kHashA + "  賬務.mdb"},
        {"back\\slash", "\\" + kHashA + "  back\\\\slash"},
        {"line\nbreak", "\\" + kHashA + "  line\\nbreak"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ManifestLine({c.name, kHashA}), c.line);
        const auto back = ParseManifestLine(c.line);
        ASSERT_TRUE(back) << c.line;
        EXPECT_EQ(back->name, c.name);
        EXPECT_EQ(back->sha256, kHashA);
    }
    // Binary mode and upper-case hashes are read too; broken lines are not.
    EXPECT_EQ(ParseManifestLine(std::string(64, 'A') + " *x.bin")->sha256, kHashA);
    for (const std::string& bad :
         {std::string(""), kHashA, kHashA + " x", std::string(63, 'a') + "  x",
          std::string(64, 'g') + "  x", "\\" + kHashA + "  bad\\q"}) {
        EXPECT_FALSE(ParseManifestLine(bad)) << bad;
    }
}

TEST(ManifestFileTest, PromotionsKeepOneEntryPerGenerationThatSha256sumAccepts) {
    test::TempDir dir;
    const std::string final = dir.File("shop.backup"), old = dir.File("shop_OLD.backup");
    const auto promote = [&](const std::string& bytes) {
        test::WriteBytes(TemporaryName(final), bytes);
        PromoteBackup(TemporaryName(final), final, old);
    };
    test::WriteBytes(dir.File("other.BAK"), "other");
    RecordPromotionInManifest(dir.Str(), "other.BAK", Sha256File(dir.File("other.BAK")), "");
    promote("first");
    promote("second");
    promote("third");
    const auto entries = ReadManifest(dir.Str());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(FindManifestEntry(entries, "shop.backup")->sha256, Sha256File(final));
    EXPECT_EQ(FindManifestEntry(entries, "shop_OLD.backup")->sha256, Sha256File(old));
    EXPECT_EQ(test::ReadBytes(old), "second");
    EXPECT_EQ(FindManifestEntry(entries, "other.BAK")->sha256, Sha256File(dir.File("other.BAK")));
    EXPECT_EQ(test::FileMode(dir.File(kManifestFile)) & 0777, 0600u);

    platform::ProcessSpec check;
    check.argv = {"sha256sum", "-c", "--strict", "--quiet", kManifestFile};
    check.workDir = dir.Str();
    EXPECT_EQ(ShellAndWait(check), 0);
}

TEST(ManifestFileTest, BackupFromBeforeManifestsGetsItsOldEntryFromTheFile) {
    test::TempDir dir;
    const std::string final = dir.File("shop.backup"), old = dir.File("shop_OLD.backup");
    test::WriteBytes(final, "made before manifests were kept");
    test::WriteBytes(TemporaryName(final), "new");
    PromoteBackup(TemporaryName(final), final, old);
    const auto entries = ReadManifest(dir.Str());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(FindManifestEntry(entries, "shop_OLD.backup")->sha256, Sha256File(old));
}

}  // namespace
}  // namespace vorlund
