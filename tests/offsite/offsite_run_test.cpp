// Off-site copies of a run against a real S3-protocol server on loopback: each backup goes to
// every target under `<host>/<day>/<name>`, encrypted with the real age program so that the
// real `age -d` gives the backup back, the day's manifest follows, and every failure leaves
// the local backup as it was and marks the entry.
#include "offsite/offsite_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "entry/secret_setting.h"
#include "offsite/age_encrypt.h"
#include "offsite/offsite_commands.h"
#include "offsite/s3_store.h"
#include "platform/platform.h"
#include "shell_base/globals.h"
#include "support/age_keys.h"
#include "support/program_folder.h"
#include "support/s3_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_settings.h"
#include "util/run_error.h"
#include "util/sha256.h"

namespace vorlund {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Fixture for one off-site run against the loopback server. SetUp fixes the clock and points every
// off-site setting at the server, the AgeKeys recipients and the scrambled secret. Backup plants a
// finished local backup, Run sends a list of them through one OffsiteRun, and Key builds the
// object key the run is expected to write for the fixed day. Tests change settings with
// folder.SetParam before calling Run, and then read the server's buckets and the log rows to check
// the result.
class OffsiteRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Key hard-codes this clock's day in its keys, so changing the time here without changing
        // Key breaks every object lookup in the tests.
        folder.clock.Set(2026, 12, 13, 2, 30, 0);
        folder.SetParam("OffsiteTarget", "s3://offsite/site-a");
        folder.SetParam("S3Endpoint", server.Endpoint());
        folder.SetParam("S3AccessKey", test::S3Server::kAccessKey);
        // The secret is stored scrambled with the current settings; SettingsDefaults checks that
        // it loads back as the plain kSecret.
        folder.SetParam("S3Secret",
                        ScrambleSecret(test::CurrentSettings(), test::S3Server::kSecret));
        // Recipients from the generated age keys; PlainCopiesOnlyWhenAskedFor clears this to show
        // a copy then fails unless OffsitePlain is set.
        folder.SetParam("OffsiteRecipients", keys.recipients);
    }

    // A verified backup as the finishing step leaves it: the file in place, its outcome done.
    BackupOutcome Backup(const std::string& name, const std::string& bytes) {
        const std::string path = folder.File("bak/" + name);
        test::WriteBytes(path, bytes);
        BackupOutcome outcome{"PGSQL", name, BackupResult::Done, true};
        outcome.file = path;
        outcome.size = bytes.size();
        // The digest of the local bytes, filled in as it would be for a verified backup.
        outcome.sha256 = Sha256Bytes(bytes);
        return outcome;
    }

    // One run: every outcome sent, then the run's end.
    std::vector<BackupOutcome> Run(std::vector<BackupOutcome> outcomes) {
        // A new OffsiteRun reloads the settings on every call, so a SetParam between two Runs
        // takes effect on the next one.
        OffsiteRun run(folder.Context(), LoadOffsiteSettings(folder.Settings()));
        // Send records the copy's outcome (offsiteFailed, reason) on the outcome itself, which is
        // why the vector is taken by value and returned.
        for (auto& o : outcomes) run.Send(o);
        // End runs after every Send and receives the whole run's outcomes; the manifest and the
        // retention removals are checked only after it.
        run.End(outcomes);
        return outcomes;
    }

    std::string Key(const std::string& name, const std::string& prefix = "site-a/") const {
        return prefix + platform::ComputerName() + "/2026-12-13/" + name;
    }
    size_t Rows(const std::string& msg) const { return folder.log.Rows().CountMessage(msg); }
    std::vector<std::string> FailureRows() const {
        std::vector<std::string> rows;
        for (const auto& row : folder.log.Rows().Rows())
            if (row.msg.rfind(kMsgOffsiteFailed, 0) == 0) rows.push_back(row.msg);
        return rows;
    }

    test::ProgramFolder folder;
    // Two buckets, so EveryTargetGetsTheCopy has a second target to send to.
    test::S3Server server{{"offsite", "second"}};
    test::TempDir work;
    // keys is built from work, so it must be declared after work for work to exist first.
    test::AgeKeys keys{work};
};

TEST_F(OffsiteRunTest, EachBackupGoesEncryptedAndTheRealAgeOpensIt) {
    std::string dump;
    // 100000 bytes cycling through 0..250, far more than the 4096-byte slice that the plaintext
    // check below looks for.
    for (int i = 0; i < 100000; ++i) dump += static_cast<char>(i % 251);
    const auto outcomes = Run({Backup("SALES_1.backup", dump), Backup("HR_1.backup", "hr")});

    for (const auto& o : outcomes) EXPECT_TRUE(o.Complete()) << o.name << ": " << o.reason;
    EXPECT_EQ(Rows(kMsgOffsiteDone), 2u);
    EXPECT_EQ(Rows(kMsgOffsitePlain), 0u);
    const std::string sent = server.Object("offsite", Key("SALES_1.backup.age"));
    // The age header shows the object is encrypted; the next line shows the first 4 KiB of the
    // plain dump do not appear in it.
    EXPECT_NE(sent.find("age-encryption.org/v1"), std::string::npos);
    EXPECT_EQ(sent.find(dump.substr(0, 4096)), std::string::npos);
    EXPECT_EQ(keys.Decrypt(sent), dump);
    EXPECT_EQ(keys.Decrypt(server.Object("offsite", Key("HR_1.backup.age"))), "hr");
    // The local backups are as they were, and no encrypted leftover stays beside them.
    EXPECT_EQ(test::ReadBytes(folder.File("bak/SALES_1.backup")), dump);
    size_t files = 0;
    // Only the two backups: an encrypted leftover beside them would make the count 3.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder.File("bak"))) ++files;
    EXPECT_EQ(files, 2u);

    // The manifest names what was sent: the encrypted bytes' size and digest.
    const auto manifest = ParseOffsiteManifest(server.Object("offsite", Key(kOffsiteManifest)));
    ASSERT_EQ(manifest.size(), 2u);
    EXPECT_EQ(manifest[0].name, "SALES_1.backup.age");
    EXPECT_EQ(manifest[0].size, sent.size());
    EXPECT_EQ(manifest[0].sha256, Sha256Bytes(sent));
}

TEST_F(OffsiteRunTest, EveryTargetGetsTheCopy) {
    // Targets are separated by " | "; the second has no prefix, hence Key's empty prefix below.
    folder.SetParam("OffsiteTarget", "s3://offsite/site-a | s3://second");
    const auto outcomes = Run({Backup("A.backup", "aaa")});
    EXPECT_TRUE(outcomes[0].Complete()) << outcomes[0].reason;
    EXPECT_EQ(keys.Decrypt(server.Object("offsite", Key("A.backup.age"))), "aaa");
    EXPECT_EQ(keys.Decrypt(server.Object("second", Key("A.backup.age", ""))), "aaa");
    EXPECT_EQ(Rows(kMsgOffsiteDone), 2u);
}

TEST_F(OffsiteRunTest, PlainCopiesOnlyWhenAskedForAndSaidOncePerRun) {
    folder.SetParam("OffsiteRecipients", "");
    auto outcomes = Run({Backup("A.backup", "aaa")});
    // The copy failed, yet the local backup still counts as Done; only Complete would need the
    // copy as well.
    EXPECT_TRUE(outcomes[0].offsiteFailed);
    EXPECT_TRUE(outcomes[0].Done());
    EXPECT_THAT(FailureRows(), ::testing::ElementsAre(HasSubstr("OffsiteRecipients")));
    EXPECT_TRUE(server.Keys("offsite").empty());

    // Plain copies keep the name without .age, and the plain-copy notice appears once for a run of
    // two backups.
    folder.SetParam("OffsitePlain", "Y");
    outcomes = Run({Backup("A.backup", "aaa"), Backup("B.backup", "bbb")});
    EXPECT_TRUE(outcomes[0].Complete() && outcomes[1].Complete());
    EXPECT_EQ(server.Object("offsite", Key("A.backup")), "aaa");
    EXPECT_EQ(server.Object("offsite", Key("B.backup")), "bbb");
    EXPECT_EQ(Rows(kMsgOffsitePlain), 1u);
    const auto manifest = ParseOffsiteManifest(server.Object("offsite", Key(kOffsiteManifest)));
    ASSERT_EQ(manifest.size(), 2u);
    EXPECT_EQ(manifest[1].sha256, Sha256Bytes("bbb"));
}

TEST_F(OffsiteRunTest, AWrongSecretFailsTheCopyAndLeavesTheBackup) {
    folder.SetParam("S3Secret", ScrambleSecret(test::CurrentSettings(), "wrong-secret-value"));
    const auto outcomes = Run({Backup("A.backup", "aaa")});
    EXPECT_TRUE(outcomes[0].Done());
    EXPECT_TRUE(outcomes[0].offsiteFailed);
    EXPECT_FALSE(outcomes[0].Complete());
    EXPECT_THAT(FailureRows(), ::testing::ElementsAre(HasSubstr("SignatureDoesNotMatch")));
    EXPECT_EQ(Rows(kMsgOffsiteDone), 0u);
    EXPECT_TRUE(server.Keys("offsite").empty());
    EXPECT_EQ(test::ReadBytes(folder.File("bak/A.backup")), "aaa");
    EXPECT_THAT(folder.ErrText(), HasSubstr(kOffsiteErrLabel));
    // The wrong secret must never be echoed into the error or log text.
    EXPECT_THAT(folder.ErrText() + folder.LogText(), Not(HasSubstr("wrong-secret-value")));
}

TEST_F(OffsiteRunTest, ASecondRunOfTheDayNeitherOverwritesNorLosesTheManifest) {
    // The first run stores A; the second run on the same day must refuse to overwrite it and still
    // add B's line to the manifest.
    Run({Backup("A.backup", "first")});
    const std::string firstObject = server.Object("offsite", Key("A.backup.age"));
    const auto outcomes = Run({Backup("A.backup", "second"), Backup("B.backup", "bbb")});
    EXPECT_TRUE(outcomes[0].offsiteFailed);
    EXPECT_THAT(outcomes[0].reason, HasSubstr("already exists"));
    EXPECT_TRUE(outcomes[1].Complete()) << outcomes[1].reason;
    EXPECT_EQ(server.Object("offsite", Key("A.backup.age")), firstObject);
    const auto manifest = ParseOffsiteManifest(server.Object("offsite", Key(kOffsiteManifest)));
    ASSERT_EQ(manifest.size(), 2u);
    EXPECT_EQ(manifest[0].name, "A.backup.age");
    // The manifest keeps the first A's digest, not the refused second one.
    EXPECT_EQ(manifest[0].sha256, Sha256Bytes(firstObject));
    EXPECT_EQ(manifest[1].name, "B.backup.age");
}

// The check of the copies on the store (--verify --offsite): after a run every copy passes; a
// copy changed on the store (same size), one cut short, one deleted, one no manifest line names
// and a day without its manifest are each a failure of their own, and the rest still passes.
TEST_F(OffsiteRunTest, VerifyFindsChangedMissingAndUnlistedCopies) {
    // Four copies, so each damage below has a copy of its own and D stays intact as the one that
    // passes.
    Run({Backup("A.backup", std::string(5000, 'a')), Backup("B.backup", "bbb"),
         Backup("C.backup", std::string(3000, 'c')), Backup("D.backup", "ddd")});
    const OffsiteSettings settings = LoadOffsiteSettings(folder.Settings());
    const auto verify = [&](std::string& said) {
        std::ostringstream out;
        const int failures = VerifyOffsiteCopies(platform::DefaultEnv(), settings, out);
        said = out.str();
        return failures;
    };
    std::string said;
    EXPECT_EQ(verify(said), 0) << said;
    EXPECT_THAT(said, HasSubstr("s3://offsite/" + Key("A.backup.age") +
                                "\tOK\tsize and SHA-256 as in MANIFEST.tsv\n"));
    EXPECT_THAT(said, HasSubstr("vorlund: 4 of 4 off-site copies verified\n"));

    const std::string a = server.Object("offsite", Key("A.backup.age"));
    // Flipping the low bit of the last byte keeps the size, so only the SHA-256 comparison can
    // catch it.
    server.ChangeObject("offsite", Key("A.backup.age"),
                        a.substr(0, a.size() - 1) + static_cast<char>(a.back() ^ 1));
    const std::string c = server.Object("offsite", Key("C.backup.age"));
    // Cut to half, so the size check fails and the message carries the manifest's size.
    server.ChangeObject("offsite", Key("C.backup.age"), c.substr(0, c.size() / 2));
    S3Store store(platform::DefaultEnv(), settings.s3, settings.targets[0]);
    store.Remove(Key("B.backup.age"));
    // STRAY has no manifest line, and the earlier day folder gets an object but no MANIFEST.tsv at
    // all.
    store.PutBytes(Key("STRAY.backup.age"), "stray", false);
    const std::string earlier = "site-a/" + platform::ComputerName() + "/2026-12-12/";
    store.PutBytes(earlier + "X.backup.age", "x", false);

    // Six failures: A, B, C, STRAY, the earlier day's missing manifest and its unlisted X; with D
    // that makes the 7 lines checked, of which 1 passes.
    EXPECT_EQ(verify(said), 6) << said;
    const auto line = [&](const std::string& key, const std::string& result) {
        return "s3://offsite/" + key + "\t" + result;
    };
    EXPECT_THAT(
        said, HasSubstr(line(Key("A.backup.age"), "FAILED\tSHA-256 differs from MANIFEST.tsv\n")));
    EXPECT_THAT(
        said, HasSubstr(line(Key("B.backup.age"), "FAILED\tlisted in MANIFEST.tsv but missing\n")));
    EXPECT_THAT(said, HasSubstr(line(Key("C.backup.age"), "FAILED\t")));
    EXPECT_THAT(said, HasSubstr("bytes, MANIFEST.tsv says " + std::to_string(c.size())));
    EXPECT_THAT(said, HasSubstr(line(Key("D.backup.age"), "OK\t")));
    EXPECT_THAT(said,
                HasSubstr(line(Key("STRAY.backup.age"), "FAILED\tno line in MANIFEST.tsv\n")));
    EXPECT_THAT(said, HasSubstr(line(earlier + "MANIFEST.tsv", "FAILED\tmissing\n")));
    EXPECT_THAT(said,
                HasSubstr(line(earlier + "X.backup.age", "FAILED\tno line in MANIFEST.tsv\n")));
    EXPECT_THAT(said, HasSubstr("vorlund: 1 of 7 off-site copies verified\n"));

    // The command's status: 1 on any failure, and 1 with nothing to check.
    std::ostringstream out, err;
    // The streams are reused; only the status and the err text of the empty-settings call are
    // checked.
    EXPECT_EQ(VerifyOffsiteCommand(platform::DefaultEnv(), settings, out, err), 1);
    EXPECT_EQ(VerifyOffsiteCommand(platform::DefaultEnv(), OffsiteSettings{}, out, err), 1);
    EXPECT_THAT(err.str(), HasSubstr("no OffsiteTarget is set"));
}

TEST_F(OffsiteRunTest, UnusableSettingsSendNothingAndSayWhy) {
    struct Case {
        std::string key, value, said;
    } cases[] = {
        {"OffsiteTarget", "ftp://x/y", "only s3://"},
        {"OffsiteTarget", "s3://offsite/../other", "plain path segments"},
        {"S3Endpoint", "127.0.0.1:9000", "S3Endpoint"},
        {"S3AccessKey", "", "S3AccessKey"},
        {"OffsiteRecipients", "/nonexistent/recipients", "does not exist"},
    };
    for (const auto& c : cases) {
        // SetUp is called again to restore every parameter, so each case changes exactly one
        // setting from a working configuration.
        SetUp();
        folder.SetParam(c.key, c.value);
        const auto outcomes = Run({Backup("A.backup", "aaa")});
        EXPECT_TRUE(outcomes[0].offsiteFailed) << c.key;
        EXPECT_THAT(outcomes[0].reason, HasSubstr(c.said)) << c.key;
    }
    EXPECT_TRUE(server.Keys("offsite").empty());
}

TEST_F(OffsiteRunTest, TheSecretFileMustBeTheOwnersOnly) {
    folder.SetParam("S3Secret", "");
    const std::string file = work.File("s3.secret");
    test::WriteBytes(file, std::string(test::S3Server::kSecret) + "\n");
    folder.SetParam("S3SecretFile", file);
    // Group read is enough to refuse the file, and the reason names chmod 600.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    auto outcomes = Run({Backup("A.backup", "aaa")});
    EXPECT_TRUE(outcomes[0].offsiteFailed);
    EXPECT_THAT(outcomes[0].reason, HasSubstr("chmod 600"));
    EXPECT_TRUE(server.Keys("offsite").empty());

    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    outcomes = Run({Backup("A.backup", "aaa")});
    EXPECT_TRUE(outcomes[0].Complete()) << outcomes[0].reason;
}

TEST_F(OffsiteRunTest, SettingsDefaults) {
    const OffsiteSettings s = LoadOffsiteSettings(folder.Settings());
    EXPECT_EQ(s.problem, "");
    EXPECT_EQ(s.s3.region, "us-east-1");
    EXPECT_TRUE(s.s3.pathStyle);
    EXPECT_EQ(s.s3.secret, test::S3Server::kSecret);
    ASSERT_EQ(s.targets.size(), 1u);
    EXPECT_EQ(s.targets[0].bucket, "offsite");
    EXPECT_EQ(s.targets[0].prefix, "site-a");
    EXPECT_EQ(s.limits.maxSendBytesPerSecond, 0u);
    // The default per-object limit is 360 minutes, kept in milliseconds.
    EXPECT_EQ(s.limits.objectTimeLimitMs, 360LL * 60 * 1000);
    folder.SetParam("OffsiteTarget", "");
    // An empty OffsiteTarget turns off-site copies off entirely.
    EXPECT_FALSE(LoadOffsiteSettings(folder.Settings()).On());
}

TEST_F(OffsiteRunTest, RateAndTimeLimitSettings) {
    // In the cases, a non-number rate gives 0, a padded " 1 " is read as 1 KiB/s, and both "-5"
    // and "35792" fall back to the 360-minute default, while 0 and 0 mean no limits.
    struct Case {
        std::string maxKBps, timeLimit;
        std::uintmax_t bytesPerSecond;
        long long limitMs;
    } cases[] = {
        {"2048", "90", 2048u * 1024u, 90LL * 60 * 1000},
        {"0", "0", 0, 0},  // no limits
        {"fast", "-5", 0, 360LL * 60 * 1000},
        {" 1 ", "35792", 1024, 360LL * 60 * 1000},
    };
    for (const auto& c : cases) {
        folder.SetParam("OffsiteMaxKBps", c.maxKBps);
        folder.SetParam("OffsiteTimeLimit", c.timeLimit);
        const TransferLimits limits = LoadOffsiteSettings(folder.Settings()).limits;
        EXPECT_EQ(limits.maxSendBytesPerSecond, c.bytesPerSecond) << c.maxKBps;
        EXPECT_EQ(limits.objectTimeLimitMs, c.limitMs) << c.timeLimit;
    }
}

TEST(OffsiteManifest, LinesRoundTripAndOddLinesAreSkipped) {
    const std::vector<OffsiteManifestLine> lines = {{"a.backup.age", 12, std::string(64, 'a')},
                                                    {"b", 0, std::string(64, 'b')}};
    // Each line is name, size and digest separated by tabs, ending in a newline.
    const std::string text = OffsiteManifestText(lines);
    EXPECT_EQ(text, "a.backup.age\t12\t" + std::string(64, 'a') + "\nb\t0\t" +
                        std::string(64, 'b') + "\n");
    // A line without tabs and a line whose size is not a number are both dropped, leaving the two
    // good lines.
    const auto back = ParseOffsiteManifest(text + "junk\nx\tnotanumber\ty\n");
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].name, "a.backup.age");
    EXPECT_EQ(back[0].size, 12u);
    EXPECT_EQ(back[1].sha256, std::string(64, 'b'));
}

}  // namespace
}  // namespace vorlund

namespace vorlund {
namespace {

TEST(ExpiredOffsiteDays, OnlyDayFoldersOlderThanTheKeptDays) {
    const LocalTime today = LocalTime::Make(2026, 12, 13, 2, 30);
    const std::vector<std::string> days = {"2026-11-28", "2026-11-29", "2026-12-13",  "2025-01-01",
                                           "notaday",    "2026-1-01",  "MANIFEST.tsv"};
    // With 14 kept days the day exactly fourteen back is kept and only older ones expire; today,
    // unpadded dates, non-date names and MANIFEST.tsv are never returned.
    EXPECT_THAT(ExpiredOffsiteDays(days, today, 14),
                ::testing::ElementsAre("2026-11-28", "2025-01-01"));
    EXPECT_THAT(ExpiredOffsiteDays(days, today, 1),
                ::testing::ElementsAre("2026-11-28", "2026-11-29", "2025-01-01"));
    // Zero kept days expires nothing at all.
    EXPECT_TRUE(ExpiredOffsiteDays(days, today, 0).empty());
    // Across a year's end.
    EXPECT_THAT(ExpiredOffsiteDays({"2025-12-25", "2025-12-26"}, LocalTime::Make(2026, 1, 9), 14),
                ::testing::ElementsAre("2025-12-25"));
}

TEST_F(OffsiteRunTest, RetentionRemovesOldDaysOfThisHostOnlyAfterACleanRun) {
    const std::string host = platform::ComputerName();
    S3Settings s3;
    s3.endpoint = server.Endpoint();
    s3.accessKey = test::S3Server::kAccessKey;
    s3.secret = test::S3Server::kSecret;
    // A store without a prefix, so the planted keys below are written as full paths, inside and
    // outside site-a.
    S3Store store(platform::DefaultEnv(), s3, OffsiteTarget{"s3://offsite", "offsite", ""});
    const std::vector<std::string> planted = {
        "site-a/" + host + "/2026-11-01/OLD.backup.age",
        "site-a/" + host + "/2026-11-01/MANIFEST.tsv",
        "site-a/" + host + "/2026-11-29/KEPT.backup.age",
        "site-a/" + host + "/notaday/X",
        "site-a/other-host/2026-01-01/THEIRS.backup.age",
        "elsewhere/" + host + "/2026-01-01/X",
    };
    for (const auto& key : planted) store.PutBytes(key, "x", false);

    // A run whose copy failed removes nothing.
    folder.SetParam("S3Secret", ScrambleSecret(test::CurrentSettings(), "wrong"));
    // A run whose copy failed must leave every planted key in place.
    Run({Backup("A.backup", "aaa")});
    EXPECT_EQ(server.Keys("offsite").size(), planted.size());

    folder.SetParam("S3Secret", ScrambleSecret(test::CurrentSettings(), test::S3Server::kSecret));
    const auto outcomes = Run({Backup("A.backup", "aaa")});
    ASSERT_TRUE(outcomes[0].Complete()) << outcomes[0].reason;
    const auto keys = server.Keys("offsite");
    // Only the old dated folder of this host under site-a is removed, manifest included; the
    // recent day, the non-date folder, the other host and the other prefix stay.
    EXPECT_THAT(keys, ::testing::Not(::testing::Contains(planted[0])));
    EXPECT_THAT(keys, ::testing::Not(::testing::Contains(planted[1])));
    for (size_t i = 2; i < planted.size(); ++i) EXPECT_THAT(keys, ::testing::Contains(planted[i]));
    EXPECT_THAT(keys, ::testing::Contains(Key("A.backup.age")));
}

// Without the age program the copy stops with a word of what is missing and leaves no file.
TEST(AgeEncryptTest, MissingAgeProgramIsNamed) {
    test::TempDir dir;
    test::WriteBytes(dir.File("db.backup"), "dump");
    test::WriteBytes(dir.File("recipients"), "");
    // PATH points at a folder that does not exist, so the age program cannot be found.
    const test::ScopedEnv path("PATH", dir.File("no-programs"));
    try {
        EncryptForRecipients(platform::DefaultEnv(), dir.File("db.backup"),
                             dir.File("db.backup.age"), dir.File("recipients"));
        ADD_FAILURE() << "encrypted without age";
    } catch (const RunError& e) {
        // A missing program is reported as file-not-found, with the program name in the text.
        EXPECT_EQ(e.Number(), kErrFileNotFound);
        EXPECT_EQ(e.Description(), std::string(kAgeProgram) + " is not installed");
    }
    // No partial encrypted file is left behind after the failure.
    EXPECT_FALSE(fs::exists(dir.File("db.backup.age")));
}

}  // namespace
}  // namespace vorlund
