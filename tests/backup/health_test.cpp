// What the program leaves behind to check its backups later: the run record, each day folder's
// manifest and `--verify`. The real program against a real cluster.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "backup/manifest.h"
#include "backup/run_record.h"
#include "backuplist/backup_list.h"
#include "platform/platform.h"
#include "support/pg_cluster.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "util/process.h"
#include "util/settings_store.h"
#include "util/sha256.h"

namespace vorlund {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The login and password are handed to PgProgramTest when HealthTest is constructed.
constexpr const char* kLogin = "vorlund_health";
constexpr const char* kPassword = "Health-Pw-7";

using Result = test::ProgramResult;

// Each test starts from a sample database "health_shop" placed in the backup list, so each program
// run backs up that one database.
class HealthTest : public test::PgProgramTest {
  protected:
    HealthTest() : PgProgramTest(kLogin, kPassword) {}
    void SetUp() override {
        PgProgramTest::SetUp();
        SampleDb("health_shop", 500);
        ListDatabase("health_shop");
    }

    // Run starts an outside command such as sha256sum, capturing its output in run.out and
    // optionally setting its working directory. Vorlund runs the program itself with one mode
    // flag.
    Result Run(const std::vector<std::string>& args, const std::string& workDir = {}) {
        return test::RunCapturing(args, dir.File("run.out"), workDir);
    }
    Result Vorlund(const std::string& mode) { return ProgramHome::Run(mode); }

    // Two runs: the day folder holds both generations and their manifest.
    void TwoRuns() {
        // Both runs must exit with 0, and the second turns the first file into "_OLD". The loop
        // takes a directory under "bak" as the day folder. The assertion only requires that one
        // was found.
        ASSERT_EQ(Vorlund("--run-now").status, 0);
        ASSERT_EQ(Vorlund("--run-now").status, 0);
        for (const auto& e : fs::directory_iterator(dir.File("bak"))) {
            if (e.is_directory()) day = e.path().string();
        }
        ASSERT_FALSE(day.empty());
    }

    std::string day;
};

TEST_F(HealthTest, EachRunLeavesARecordAndTheManifestFollowsBothGenerations) {
    TwoRuns();
    // Records come oldest first, so records[1] is the second run. A 19-character start fits
    // "YYYY-MM-DDThh:mm:ss". At that fixed width, comparing the strings orders them by time.
    const auto records = ReadRunRecords(platform::DefaultEnv(), home + "/runs.jsonl");
    ASSERT_EQ(records.size(), 2u);
    for (const auto& r : records) {
        EXPECT_EQ(r.type, "PGSQL");
        EXPECT_EQ(r.name, "health_shop");
        EXPECT_EQ(r.result, "done");
        EXPECT_EQ(r.verification, "verified");
        EXPECT_EQ(r.file, day + "/health_shop.backup");
        EXPECT_EQ(r.start.size(), 19u);
        EXPECT_LE(r.start, r.end);
    }
    const std::string current = day + "/health_shop.backup";
    const std::string old = day + "/health_shop_OLD.backup";
    EXPECT_EQ(records[1].sha256, Sha256File(current));
    EXPECT_EQ(records[1].size, fs::file_size(current));
    // The first run's file is today's "_OLD": its entry moved with it.
    EXPECT_EQ(records[0].sha256, Sha256File(old));
    // After masking to the permission bits, both the run record file and the manifest must be
    // owner read/write only (0600).
    EXPECT_EQ(test::FileMode(home + "/runs.jsonl") & 0777, 0600u);

    EXPECT_EQ(test::FileMode(day + "/MANIFEST.sha256") & 0777, 0600u);
    const auto manifest = ReadManifest(platform::DefaultEnv(), day);
    ASSERT_EQ(manifest.size(), 2u);
    EXPECT_EQ(FindManifestEntry(manifest, "health_shop.backup")->sha256, Sha256File(current));
    EXPECT_EQ(FindManifestEntry(manifest, "health_shop_OLD.backup")->sha256, Sha256File(old));
    // The manifest is one sha256sum reads.
    const Result check = Run({"sha256sum", "-c", "--strict", kManifestFile}, day);
    EXPECT_EQ(check.status, 0) << check.out;

    // --verify checks every backup file against its manifest digest and has pg_restore read each
    // archive. A clean pass exits with 0 and prints a count line.
    const Result verify = Vorlund("--verify");
    EXPECT_EQ(verify.status, 0) << verify.out;
    EXPECT_THAT(verify.out, HasSubstr(current + "\tOK\tSHA-256, pg_restore read the archive"));
    EXPECT_THAT(verify.out, HasSubstr(old + "\tOK\t"));
    EXPECT_THAT(verify.out, HasSubstr("2 of 2 backup files verified"));
}

// A write probe left behind by a stopped run, of today's form or the older fixed name, is no
// backup file.
TEST_F(HealthTest, LeftOverWriteProbesAreNoBackups) {
    TwoRuns();
    test::WriteBytes(day + "/TestAb12Cd.txt", "");
    test::WriteBytes(day + "/Test.txt", "");
    const Result verify = Vorlund("--verify");
    EXPECT_EQ(verify.status, 0) << verify.out;
    EXPECT_THAT(verify.out, HasSubstr("2 of 2 backup files verified"));
}

// Flipping the lowest bit of the middle byte changes the current file's SHA-256. Verify then exits
// with 1, while "_OLD" still passes.
TEST_F(HealthTest, CorruptedByteInABackupMakesVerifyFail) {
    TwoRuns();
    const std::string current = day + "/health_shop.backup";
    std::string bytes = test::ReadBytes(current);
    bytes[bytes.size() / 2] ^= 0x01;
    test::WriteBytes(current, bytes);
    const Result verify = Vorlund("--verify");
    EXPECT_EQ(verify.status, 1) << verify.out;
    EXPECT_THAT(verify.out, HasSubstr(current + "\tFAILED\tSHA-256 differs from MANIFEST.sha256"));
    EXPECT_THAT(verify.out, HasSubstr(day + "/health_shop_OLD.backup\tOK\t"));
}

TEST_F(HealthTest, ArchiveMatchingItsManifestButUnreadableFailsTheEngineCheck) {
    TwoRuns();
    // A cut archive whose manifest line was rewritten to match: only pg_restore can tell.
    const std::string old = day + "/health_shop_OLD.backup";
    std::string bytes = test::ReadBytes(old);
    test::WriteBytes(old, bytes.substr(0, bytes.size() / 2));
    // An empty old name makes this call rewrite only the "_OLD" line, giving it the cut file's
    // digest.
    RecordPromotionInManifest(platform::DefaultEnv(), day, "health_shop_OLD.backup",
                              Sha256File(old), "");
    const Result verify = Vorlund("--verify");
    EXPECT_EQ(verify.status, 1) << verify.out;
    EXPECT_THAT(verify.out, HasSubstr(old + "\tFAILED\tpg_restore exit code"));
}

// A mismatch in either direction fails: a ".backup" file with no manifest line, and a listed file
// that is gone. Each gets its own FAILED line.
TEST_F(HealthTest, BackupWithoutManifestEntryOrEntryWithoutFileFails) {
    TwoRuns();
    test::WriteBytes(day + "/stray.backup", "not listed");
    fs::remove(day + "/health_shop_OLD.backup");
    const Result verify = Vorlund("--verify");
    EXPECT_EQ(verify.status, 1) << verify.out;
    EXPECT_THAT(verify.out, HasSubstr(day + "/stray.backup\tFAILED\tno entry in MANIFEST.sha256"));
    EXPECT_THAT(
        verify.out,
        HasSubstr(day + "/health_shop_OLD.backup\tFAILED\tlisted in the manifest but missing"));
}

}  // namespace
}  // namespace vorlund
