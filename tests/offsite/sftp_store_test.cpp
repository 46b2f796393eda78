// Off-site copies over SFTP against a real OpenSSH server on loopback (throwaway host and user
// keys): the copy arrives byte for byte under its final name only after its size was checked,
// an unknown or changed host key is refused, and a failure leaves nothing under a final name.
#include "offsite/sftp_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "entry/secret_setting.h"
#include "offsite/offsite_commands.h"
#include "offsite/offsite_run.h"
#include "platform/platform.h"
#include "shell_base/globals.h"
#include "support/age_keys.h"
#include "support/program_folder.h"
#include "support/ssh_server.h"
#include "support/temp_dir.h"
#include "util/run_error.h"
#include "util/sha256.h"

namespace vorlund {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Port 22 is the default. A trailing slash is dropped from the folder, and the leading slash is
// not part of the prefix. An IPv6 host keeps its brackets.
TEST(SftpTarget, ParsesUserHostPortAndFolder) {
    struct Case {
        std::string text;
        bool ok;
        std::string user, host, prefix;
        int port;
    } cases[] = {
        {"sftp://backup@vault.example.net/srv/copies", true, "backup", "vault.example.net",
         "srv/copies", 22},
        {"sftp://b@10.0.0.5:2222/x/", true, "b", "10.0.0.5", "x", 2222},
        {"sftp://b@[::1]:2222/x", true, "b", "[::1]", "x", 2222},
        {"sftp://vault/x", false, "", "", "", 0},           // no user
        {"sftp://b@vault", false, "", "", "", 0},           // no folder
        {"sftp://b@vault:99999/x", false, "", "", "", 0},   // no port
        {"sftp://b@va;lt/x", false, "", "", "", 0},         // no host name
        {"sftp://b@vault/x/../etc", false, "", "", "", 0},  // leaves the folder
        {"sftp://b c@vault/x", false, "", "", "", 0},       // no user name
    };
    for (const auto& c : cases) {
        OffsiteTarget t;
        std::string error;
        EXPECT_EQ(ParseOffsiteTarget(c.text, t, error), c.ok) << c.text << ": " << error;
        // A rejected target's error must quote the whole text that was given.
        if (!c.ok) {
            EXPECT_THAT(error, HasSubstr(c.text));
            continue;
        }
        EXPECT_EQ(t.kind, OffsiteTarget::Kind::Sftp);
        EXPECT_EQ(t.user, c.user);
        EXPECT_EQ(t.host, c.host);
        EXPECT_EQ(t.port, c.port);
        EXPECT_EQ(t.prefix, c.prefix);
    }
}

// Paths are wrapped in double quotes. An embedded quote or backslash gets a backslash in front,
// while spaces need no escape inside the quotes.
TEST(SftpQuotedPath, QuotesAndEscapes) {
    EXPECT_EQ(SftpQuotedPath("/a b/c"), "\"/a b/c\"");
    EXPECT_EQ(SftpQuotedPath("/a\"b\\c"), "\"/a\\\"b\\\\c\"");
}

// Store builds its target from the running server's user, port and folder. An empty knownHosts
// stands for the server's own known-hosts file.
class SftpStoreTest : public ::testing::Test {
  protected:
    SftpStore Store(const std::string& knownHosts = {}) const {
        OffsiteTarget target;
        std::string error;
        EXPECT_TRUE(ParseOffsiteTarget("sftp://" + ssh.User() + "@127.0.0.1:" +
                                           std::to_string(ssh.Port()) + "/" + ssh.Folder(),
                                       target, error))
            << error;
        return SftpStore(platform::DefaultEnv(), target, ssh.KeyFile(),
                         knownHosts.empty() ? ssh.KnownHosts() : knownHosts, TransferLimits{5});
    }
    // The key includes the server folder because the target's prefix is that folder.
    std::string Key(const std::string& name) const {
        return ssh.Folder() + "/h/2026-12-13/" + name;
    }
    // The server runs on this machine, so its files are read through the local file system, rooted
    // at "/".
    std::string OnServer(const std::string& name) const { return "/" + Key(name); }
    std::string File(const std::string& bytes) const {
        test::WriteBytes(dir.File("f"), bytes);
        return dir.File("f");
    }
    static FileDigest DigestOfBytes(const std::string& bytes) {
        return {bytes.size(), Sha256Bytes(bytes)};
    }
    // The day folder is listed straight from disk and sorted, so any temporary name left by an
    // upload would show up here. A folder that does not exist gives an empty list.
    std::vector<std::string> FilesOnServer() const {
        std::vector<std::string> names;
        const fs::path day = fs::path(OnServer(""));
        if (fs::exists(day))
            for (const auto& e : fs::directory_iterator(day)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::SshServer ssh;
    test::TempDir dir;
};

TEST_F(SftpStoreTest, TheCopyArrivesWholeUnderItsFinalName) {
    std::string bytes;
    // 700000 bytes of i*31 truncated to a char.
    for (int i = 0; i < 700000; ++i) bytes += static_cast<char>(i * 31);
    SftpStore store = Store();
    store.PutFile(Key("db 1.backup"), File(bytes), DigestOfBytes(bytes));
    EXPECT_EQ(test::ReadBytes(OnServer("db 1.backup")), bytes);
    EXPECT_EQ(test::FileMode(OnServer("db 1.backup")), 0600u);
    // Only the final name is in the folder, so no temporary file was left behind.
    EXPECT_THAT(FilesOnServer(), ::testing::ElementsAre("db 1.backup"));
    EXPECT_EQ(store.SizeOf(Key("db 1.backup")), bytes.size());
    EXPECT_EQ(store.SizeOf(Key("none")), std::nullopt);
    EXPECT_EQ(store.GetBytes(Key("db 1.backup"), bytes.size()), bytes);
    EXPECT_EQ(store.GetBytes(Key("none"), 10), std::nullopt);
    ASSERT_TRUE(store.GetFile(Key("db 1.backup"), dir.File("got")));
    EXPECT_EQ(test::ReadBytes(dir.File("got")), bytes);
    EXPECT_FALSE(store.GetFile(Key("none"), dir.File("none")));
    EXPECT_FALSE(fs::exists(dir.File("none")));
    store.Remove(Key("db 1.backup"));
    EXPECT_TRUE(FilesOnServer().empty());
}

// "MANIFEST.tsv" sorts before "a" because uppercase ASCII letters come before lowercase ones.
TEST_F(SftpStoreTest, NothingIsOverwrittenButAManifestIsReplaced) {
    SftpStore store = Store();
    store.PutFile(Key("a"), File("first"), DigestOfBytes("first"));
    EXPECT_THROW(store.PutFile(Key("a"), File("second"), DigestOfBytes("second")), RunError);
    EXPECT_EQ(test::ReadBytes(OnServer("a")), "first");
    store.PutBytes(Key("MANIFEST.tsv"), "one\n", /*replace=*/true);
    store.PutBytes(Key("MANIFEST.tsv"), "two\n", /*replace=*/true);
    EXPECT_EQ(test::ReadBytes(OnServer("MANIFEST.tsv")), "two\n");
    EXPECT_THAT(FilesOnServer(), ::testing::ElementsAre("MANIFEST.tsv", "a"));
}

// Each known-hosts file either lacks the server's key or holds another key for it. The error text
// has to tell the two cases apart.
TEST_F(SftpStoreTest, AnUnknownOrChangedHostKeyIsRefused) {
    struct Case {
        std::string knownHosts, said;
    } cases[] = {{ssh.UnknownKnownHosts(), "unknown host"},
                 {ssh.ChangedKnownHosts(), "changed host key"}};
    for (const auto& c : cases) {
        // The file is compared byte for byte before and after, so a key accepted and written to it
        // would fail the test.
        const std::string before = test::ReadBytes(c.knownHosts);
        try {
            Store(c.knownHosts).PutFile(Key("a"), File("x"), DigestOfBytes("x"));
            FAIL() << "a server with a key not in the known hosts took the copy";
        } catch (const RunError& e) {
            EXPECT_THAT(e.Description(), HasSubstr(c.said));
        }
        // Refused, never learnt.
        EXPECT_EQ(test::ReadBytes(c.knownHosts), before);
    }
    EXPECT_TRUE(FilesOnServer().empty());
}

// Both texts are 9 bytes, so only the hash differs. An empty folder shows that neither the final
// name nor a temporary name survived.
TEST_F(SftpStoreTest, AFailedUploadLeavesNothingUnderAnyName) {
    // The file is not what was digested (it changed while it was sent).
    EXPECT_THROW(Store().PutFile(Key("a"), File("bytes-now"), DigestOfBytes("bytes-was")),
                 RunError);
    EXPECT_TRUE(FilesOnServer().empty());
}

// The clock is set to 2026-12-13, which becomes the day folder of the copy.
TEST_F(SftpStoreTest, ARunSendsEncryptedCopiesAndRequiresTheKnownHosts) {
    test::ProgramFolder folder;
    folder.clock.Set(2026, 12, 13, 2, 30, 0);
    test::TempDir work;
    test::AgeKeys keys(work);
    folder.SetParam("OffsiteTarget", "sftp://" + ssh.User() + "@127.0.0.1:" +
                                         std::to_string(ssh.Port()) + "/" + ssh.Folder());
    folder.SetParam("SftpKeyFile", ssh.KeyFile());
    folder.SetParam("OffsiteRecipients", keys.recipients);
    test::WriteBytes(folder.File("bak/A.backup"), "the dump");
    // The size 8 and the SHA-256 match "the dump", so the backup file itself passes as what the
    // outcome says it is.
    BackupOutcome outcome{"PGSQL", "A", BackupResult::Done, true};
    outcome.file = folder.File("bak/A.backup");
    outcome.size = 8;
    outcome.sha256 = Sha256Bytes("the dump");

    // Without SftpKnownHosts nothing goes.
    std::vector<BackupOutcome> outcomes{outcome};
    // The missing parameter is recorded on the outcome as offsiteFailed with a reason naming it,
    // instead of being thrown.
    OffsiteRun(folder.Context(), LoadOffsiteSettings(folder.Settings())).Send(outcomes[0]);
    EXPECT_TRUE(outcomes[0].offsiteFailed);
    EXPECT_THAT(outcomes[0].reason, HasSubstr("SftpKnownHosts"));

    // An old day of this host and one of another host, planted on the server.
    const std::string root = "/" + ssh.Folder() + "/";
    // The planted day, 2026-11-01, is older than the clock's day. It sits under this computer's
    // name, next to a folder of another host.
    const std::string oldDay = root + platform::ComputerName() + "/2026-11-01";
    test::WriteBytes(oldDay + "/OLD.backup.age", "old");
    test::WriteBytes(root + "other-host/2026-11-01/THEIRS.backup.age", "theirs");

    folder.SetParam("SftpKnownHosts", ssh.KnownHosts());
    outcomes = {outcome};
    OffsiteRun run(folder.Context(), LoadOffsiteSettings(folder.Settings()));
    run.Send(outcomes[0]);
    // After End, the checks below find the encrypted copy, a manifest with one entry, and the old
    // day gone.
    run.End(outcomes);
    EXPECT_TRUE(outcomes[0].Complete()) << outcomes[0].reason;
    const std::string day = "/" + ssh.Folder() + "/" + platform::ComputerName() + "/2026-12-13/";
    EXPECT_EQ(keys.Decrypt(test::ReadBytes(day + "A.backup.age")), "the dump");
    const auto manifest = ParseOffsiteManifest(test::ReadBytes(day + kOffsiteManifest));
    ASSERT_EQ(manifest.size(), 1u);
    // The manifest holds the hash of the encrypted .age file as stored, not the hash of the plain
    // dump.
    EXPECT_EQ(manifest[0].sha256, Sha256File(day + "A.backup.age"));
    // Retention took the old day folder of this host, and nothing of the other host.
    EXPECT_FALSE(fs::exists(oldDay));
    EXPECT_EQ(test::ReadBytes(root + "other-host/2026-11-01/THEIRS.backup.age"), "theirs");

    // The copy passes its check on the server; changed there, and then gone, it fails.
    const auto verify = [&](int failures, const std::string& said) {
        std::ostringstream out;
        EXPECT_EQ(VerifyOffsiteCopies(platform::DefaultEnv(),
                                      LoadOffsiteSettings(folder.Settings()), out),
                  failures)
            << out.str();
        EXPECT_THAT(out.str(), HasSubstr("A.backup.age\t" + said));
    };
    verify(0, "OK\t");
    std::string sent = test::ReadBytes(day + "A.backup.age");
    // Flipping the low bit of the middle byte keeps the size, so only the hash comparison can
    // catch it.
    sent[sent.size() / 2] ^= 1;
    test::WriteBytes(day + "A.backup.age", sent);
    verify(1, "FAILED\tSHA-256 differs from MANIFEST.tsv");
    // Once the file is gone, the manifest entry alone makes the check fail.
    fs::remove(day + "A.backup.age");
    verify(1, "FAILED\tlisted in MANIFEST.tsv but missing");
}

}  // namespace
}  // namespace vorlund
