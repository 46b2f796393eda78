// The program's daily run (--run-now) with off-site copies: a real PostgreSQL backup, verified
// and promoted, goes encrypted to a real S3-protocol server on loopback; a refused copy fails
// the run (exit status 1) with its run-log row, and the local backup stands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "backup/run_record.h"
#include "backup/script_text.h"
#include "entry/secret_setting.h"
#include "offsite/offsite_run.h"
#include "platform/platform.h"
#include "support/age_keys.h"
#include "support/alert_sinks.h"
#include "support/build_paths.h"
#include "support/faulty_s3.h"
#include "support/program_folder.h"
#include "support/program_run.h"
#include "support/s3_server.h"
#include "support/test_settings.h"
#include "util/clock.h"
#include "util/sha256.h"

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
        Param("S3Secret", ScrambleSecret(test::CurrentSettings(), test::S3Server::kSecret));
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
    // The run record names the copy: where, how many bytes, their digest, verified.
    const auto records = ReadRunRecords(platform::DefaultEnv(), home + "/" + kRunRecordFile);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].offsite.size(), 1u);
    const std::string sent = server.Object("offsite", Key("offsite_db.backup.age"));
    EXPECT_EQ(records[0].offsite[0].url, "s3://offsite/" + Key("offsite_db.backup.age"));
    EXPECT_EQ(records[0].offsite[0].size, sent.size());
    EXPECT_EQ(records[0].offsite[0].sha256, Sha256Bytes(sent));
    EXPECT_TRUE(records[0].offsite[0].verified);
}

TEST_F(OffsiteProgramTest, AWrongSecretFailsTheRunAndTheBackupStands) {
    Param("S3Secret", ScrambleSecret(test::CurrentSettings(), "a-wrong-secret"));
    test::HttpListenerFake webhook;
    Param("AlertWebhook", webhook.Url("/hook"));
    const test::ProgramResult r = Run("--run-now");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_THAT(r.out, HasSubstr("backed up incompletely: PGSQL offsite_db"));
    EXPECT_THAT(LogText(), HasSubstr(std::string(kMsgOffsiteFailed) + "s3://offsite/backups: "));
    EXPECT_THAT(LogText(), HasSubstr("SignatureDoesNotMatch"));
    EXPECT_TRUE(server.Keys("offsite").empty());
    // The backup is in place and recorded as done.
    const std::string local = DayFolder(bak) + "/offsite_db.backup";
    EXPECT_GT(fs::file_size(local), 0u);
    const auto records = ReadRunRecords(platform::DefaultEnv(), home + "/" + kRunRecordFile);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, "done");
    ASSERT_EQ(records[0].offsite.size(), 1u);
    EXPECT_FALSE(records[0].offsite[0].verified);
    // One alert: the entry is backed up, its off-site copy failed.
    ASSERT_EQ(webhook.Requests().size(), 1u);
    const std::string alert = webhook.Requests()[0].body;
    EXPECT_THAT(alert, HasSubstr("\"result\":\"offsite failed\""));
    EXPECT_THAT(alert, HasSubstr("SignatureDoesNotMatch"));
    for (const std::string& text :
         {r.out, LogText(), test::ReadBytes(home + "/vorlund.ERR"), alert})
        EXPECT_THAT(text, ::testing::Not(HasSubstr("a-wrong-secret")));
}

TEST_F(OffsiteProgramTest, ListGetAndVerifyCheckTheCopyOnTheTarget) {
    ASSERT_EQ(Run("--run-now").status, 0);
    const std::string local = DayFolder(bak) + "/offsite_db.backup";
    const std::string day = FormatTime(TheSystemClock().Now(), "YYYY-MM-DD");
    const std::string object = "offsite_db.backup.age";
    const std::string sent = server.Object("offsite", Key(object));

    const test::ProgramResult list = Run("--offsite-list");
    ASSERT_EQ(list.status, 0) << list.out;
    EXPECT_THAT(list.out, HasSubstr("s3://offsite/backups\n"));
    EXPECT_THAT(list.out, HasSubstr(day + "\t" + object + "\t" + std::to_string(sent.size())));
    EXPECT_THAT(list.out, HasSubstr(day + "\tMANIFEST.tsv\t"));

    auto get = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> argv = {VORLUND_EXECUTABLE, "--home", home, "--offsite-get",
                                         day + "/" + object};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return test::RunCapturing(argv, dir.File("get.out"));
    };
    // Decrypted with the operator's identity: the very backup, which pg_restore reads.
    const std::string restored = work.File("restored.backup");
    const test::ProgramResult got = get({"--to", restored, "--identity", keys.identity});
    ASSERT_EQ(got.status, 0) << got.out;
    EXPECT_EQ(test::ReadBytes(restored), test::ReadBytes(local));
    const test::ProgramResult read = test::RunCapturing(
        {pg->BinDir() + "/pg_restore", "--list", restored}, dir.File("pg_restore.out"));
    EXPECT_EQ(read.status, 0) << read.out;
    EXPECT_THAT(read.out, HasSubstr("items"));

    // Without an identity: the encrypted object as sent; an existing file is never overwritten.
    const test::ProgramResult raw = get({"--to", work.File("raw.age")});
    ASSERT_EQ(raw.status, 0) << raw.out;
    EXPECT_EQ(test::ReadBytes(work.File("raw.age")), sent);
    EXPECT_EQ(get({"--to", restored}).status, 1);

    // Every copy on the target passes --verify --offsite.
    const auto verifyOffsite = [&] {
        return test::RunCapturing({VORLUND_EXECUTABLE, "--home", home, "--verify", "--offsite"},
                                  dir.File("verify.out"));
    };
    const test::ProgramResult verified = verifyOffsite();
    EXPECT_EQ(verified.status, 0) << verified.out;
    EXPECT_THAT(verified.out, HasSubstr("s3://offsite/" + Key(object) + "\tOK\t"));
    EXPECT_THAT(verified.out, HasSubstr("vorlund: 1 of 1 off-site copies verified"));

    // An object changed on the store does not match its manifest line: nothing is written.
    server.ChangeObject("offsite", Key(object), sent.substr(0, sent.size() - 1) + "!");
    const test::ProgramResult changed =
        get({"--to", work.File("changed"), "--identity", keys.identity});
    EXPECT_EQ(changed.status, 1) << changed.out;
    EXPECT_THAT(changed.out, HasSubstr("differs from its manifest line"));
    EXPECT_FALSE(fs::exists(work.File("changed")));
    EXPECT_FALSE(fs::exists(work.File("changed.download")));
    const test::ProgramResult failed = verifyOffsite();
    EXPECT_EQ(failed.status, 1) << failed.out;
    EXPECT_THAT(failed.out, HasSubstr("s3://offsite/" + Key(object) +
                                      "\tFAILED\tSHA-256 differs from MANIFEST.tsv"));
    // A name no manifest lists.
    EXPECT_EQ(test::RunCapturing({VORLUND_EXECUTABLE, "--home", home, "--offsite-get",
                                  day + "/nothing.age", "--to", work.File("n")},
                                 dir.File("n.out"))
                  .status,
              1);
}

}  // namespace
}  // namespace vorlund

namespace vorlund {
namespace {

// SIGTERM while a copy goes up in parts: the faulty endpoint (a test fake) holds the second
// part's request open and says so with a file; the program, signalled then, stops the upload,
// aborts it on the store, leaves no object and no encrypted leftover, and its backup stands.
TEST_F(OffsiteProgramTest, SigtermDuringAnUploadAbortsItAndTheBackupStands) {
    test::FaultyS3Endpoint endpoint;
    Param("S3Endpoint", endpoint.Endpoint());
    // A backup larger than one part (16 MiB): an uncompressed archive of a 20 MB table.
    pg->Psql(
        "CREATE TABLE big AS SELECT g, repeat(md5(g::text), 1000) AS t "
        "FROM generate_series(1, 640) g; GRANT SELECT ON big TO offsite_login;",
        PgDbNameArg("offsite_db"));
    FakePgDump("exec \"$REAL\" \"$@\" -Z0\n");
    const std::string held = dir.File("held");
    endpoint.Script(2, {test::FaultyS3Endpoint::Fault::Hang});
    endpoint.OnHang([held] { test::WriteBytes(held, "part 2\n"); });

    const test::ProgramResult r = RunShell(
        "\"$1\" --home \"$2\" --run-now > \"$2/../program.out\" 2>&1 &\n"
        "pid=$!\n"
        // Until the part is held, or the program ended without getting there (a zombie).
        "alive() { ! grep -qs '^State:[[:space:]]*Z' /proc/$pid/status && [ -e /proc/$pid ]; }\n"
        "until [ -e \"$3\" ] || ! alive; do sleep 0.1; done\n"
        "kill -TERM $pid\n"
        "wait $pid\n"
        "echo \"status=$?\"\n",
        held);
    const std::string out = test::ReadBytes(dir.File("program.out"));
    ASSERT_TRUE(fs::exists(held)) << "the upload never reached its second part: " << out;
    EXPECT_THAT(r.out, HasSubstr("status=1")) << out;
    EXPECT_THAT(LogText(), HasSubstr(kMsgOffsiteFailed));
    EXPECT_THAT(LogText(), HasSubstr("part 2: stopped on request"));
    EXPECT_EQ(endpoint.Aborts(), 1);
    EXPECT_FALSE(endpoint.UploadOpen());
    bool exists = true;
    endpoint.Object(Key("offsite_db.backup.age"), &exists);
    EXPECT_FALSE(exists) << "an object stands under its final name";
    EXPECT_EQ(endpoint.Attempts(3), 0);
    // The backup is in place, whole, and nothing else is beside it.
    const std::string local = DayFolder(bak) + "/offsite_db.backup";
    EXPECT_TRUE(ArchiveReads(local));
    EXPECT_GT(fs::file_size(local), 16u * 1024 * 1024);
    for (const auto& e : fs::directory_iterator(DayFolder(bak)))
        EXPECT_THAT(e.path().filename().string(), ::testing::Not(HasSubstr(".age")));
}

}  // namespace
}  // namespace vorlund
