// The program's daily run (--run-now) with off-site copies: a real PostgreSQL backup, verified
// and promoted, goes encrypted to a real S3-protocol server on loopback; a refused copy fails
// the run (exit status 1) with its run-log row, and the local backup stands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "backup/run_record.h"
#include "backuplist/secret_setting.h"
#include "offsite/offsite_run.h"
#include "platform/platform.h"
#include "support/age_keys.h"
#include "support/program_run.h"
#include "support/s3_server.h"
#include "util/clock.h"

namespace vorlund {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;

class OffsiteProgramTest : public test::PgProgramTest {
  protected:
    OffsiteProgramTest() : PgProgramTest("offsite_login", "0ffsite-Pw") {}
    void SetUp() override {
        PgProgramTest::SetUp();
        SampleDb("offsite_db");
        ListDatabase("offsite_db");
        Param("OffsiteTarget", "s3://offsite/backups");
        Param("S3Endpoint", server.Endpoint());
        Param("S3AccessKey", test::S3Server::kAccessKey);
        Param("S3Secret", ScrambleSecret(test::S3Server::kSecret));
        Param("OffsiteRecipients", keys.recipients);
    }
    std::string LogText() const {
        return platform::FromAnsi(test::ReadBytes(home + "/vorlund.LOG"));
    }
    std::string Key(const std::string& name) const {
        return "backups/" + platform::ComputerName() + "/" +
               FormatTime(TheSystemClock().Now(), "YYYY-MM-DD") + "/" + name;
    }

    test::S3Server server;
    test::TempDir work;
    test::AgeKeys keys{work};
};

TEST_F(OffsiteProgramTest, RunNowSendsTheVerifiedBackupEncrypted) {
    const test::ProgramResult r = Run("--run-now");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string local = DayFolder(bak) + "/offsite_db.backup";
    ASSERT_TRUE(fs::exists(local));
    EXPECT_THAT(server.Keys("offsite"),
                ::testing::ElementsAre(Key("MANIFEST.tsv"), Key("offsite_db.backup.age")));
    EXPECT_EQ(keys.Decrypt(server.Object("offsite", Key("offsite_db.backup.age"))),
              test::ReadBytes(local));
    EXPECT_THAT(LogText(), HasSubstr(kMsgOffsiteDone));
}

TEST_F(OffsiteProgramTest, AWrongSecretFailsTheRunAndTheBackupStands) {
    Param("S3Secret", ScrambleSecret("a-wrong-secret"));
    const test::ProgramResult r = Run("--run-now");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_THAT(r.out, HasSubstr("backed up incompletely: PGSQL offsite_db"));
    EXPECT_THAT(LogText(), HasSubstr(std::string(kMsgOffsiteFailed) + "s3://offsite/backups: "));
    EXPECT_THAT(LogText(), HasSubstr("SignatureDoesNotMatch"));
    EXPECT_TRUE(server.Keys("offsite").empty());
    // The backup is in place and recorded as done.
    const std::string local = DayFolder(bak) + "/offsite_db.backup";
    EXPECT_GT(fs::file_size(local), 0u);
    const auto records = ReadRunRecords(home + "/" + kRunRecordFile);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, "done");
    for (const std::string& text : {r.out, LogText(), test::ReadBytes(home + "/vorlund.ERR")})
        EXPECT_THAT(text, ::testing::Not(HasSubstr("a-wrong-secret")));
}

}  // namespace
}  // namespace vorlund
