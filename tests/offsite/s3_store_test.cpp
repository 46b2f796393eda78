// The S3 client against a real S3-protocol server on loopback (s3rver, which checks every
// request's signature): what is stored is byte for byte the file, nothing is overwritten, a
// wrong secret is refused, and bytes that differ from the signed digest never stay stored.
#include "offsite/s3_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/s3_server.h"
#include "support/temp_dir.h"
#include "util/run_error.h"
#include "util/sha256.h"

namespace vorlund {
namespace {
using ::testing::HasSubstr;

// The cases show that letters, digits, '-', '_', '.', '~' and '/' pass through unchanged. Space,
// '+', '?', '=' and '&' become uppercase percent escapes. A non-ASCII key is escaped byte by byte.
TEST(S3EncodedKey, KeepsUnreservedAndSlashesEncodesTheRest) {
    struct Case {
        std::string key, encoded;
    } cases[] = {
        {"host/2026-12-13/DB_1.backup", "host/2026-12-13/DB_1.backup"},
        {"a b+c", "a%20b%2Bc"},
        {"x~y?z=1&w", "x~y%3Fz%3D1%26w"},
        {"資料.mdb", "%E8%B3%87%E6%96%99.mdb"},
    };
    // Streaming the key names the failing case in the message.
    for (const auto& c : cases) EXPECT_EQ(S3EncodedKey(c.key), c.encoded) << c.key;
}

// S3ErrorText reads only an <Error> document. It gives the Code, adding the Message in parentheses
// when there is one, with XML entities turned back into characters ("&amp;" becomes "&"). A
// success document, an HTML proxy page or an empty body each give an empty string.
TEST(S3ErrorText, ReadsCodeAndMessageOfAnErrorAnswerOnly) {
    EXPECT_EQ(S3ErrorText("<?xml version=\"1.0\"?><Error><Code>NoSuchBucket</Code>"
                          "<Message>The bucket &amp; more</Message></Error>"),
              "NoSuchBucket (The bucket & more)");
    EXPECT_EQ(S3ErrorText("<Error><Code>AccessDenied</Code></Error>"), "AccessDenied");
    EXPECT_EQ(S3ErrorText("<ListBucketResult/>"), "");
    EXPECT_EQ(S3ErrorText("<html>502 Bad Gateway"), "");
    EXPECT_EQ(S3ErrorText(""), "");
}

// With pathStyle left as it is, the bucket becomes the first path segment after the endpoint and
// the port is kept. With pathStyle false, the bucket is put in front of the host name and the
// query follows after '?'.
TEST(S3StoreUrl, PathStyleOrVirtualHostStyle) {
    S3Settings s;
    s.endpoint = "https://s3.example.net:8443";
    // The key given to UrlOf already carries the prefix "p", and the URL shows it only once, so
    // UrlOf does not add the prefix again.
    const OffsiteTarget target{"s3://bk/p", "bk", "p"};
    EXPECT_EQ(S3Store(platform::DefaultEnv(), s, target).UrlOf("p/h/a b"),
              "https://s3.example.net:8443/bk/p/h/a%20b");
    s.pathStyle = false;
    EXPECT_EQ(S3Store(platform::DefaultEnv(), s, target).UrlOf("p/k", "list-type=2"),
              "https://bk.s3.example.net:8443/p/k?list-type=2");
}

// Each test gets a fresh loopback server and temp folder. Settings and Store sign with the
// server's own credentials unless a test passes another secret.
class S3StoreTest : public ::testing::Test {
  protected:
    S3Settings Settings(const std::string& secret = test::S3Server::kSecret) const {
        S3Settings s;
        s.endpoint = server.Endpoint();
        s.accessKey = test::S3Server::kAccessKey;
        s.secret = secret;
        return s;
    }
    S3Store Store(const std::string& secret = test::S3Server::kSecret) const {
        return S3Store(platform::DefaultEnv(), Settings(secret),
                       OffsiteTarget{"s3://offsite/p", "offsite", "p"});
    }
    // Writing under a name already used overwrites that file, which lets the loop below reuse "f"
    // for every case.
    std::string File(const std::string& name, const std::string& bytes) const {
        test::WriteBytes(dir.File(name), bytes);
        return dir.File(name);
    }
    // The digest is the size plus the SHA-256 of the bytes. A test that wants a mismatch passes
    // the digest of other bytes than those in the file.
    static FileDigest DigestOfBytes(const std::string& bytes) {
        return {bytes.size(), Sha256Bytes(bytes)};
    }

    test::S3Server server;
    test::TempDir dir;
};

TEST_F(S3StoreTest, StoresTheFileByteForByteUnderItsKey) {
    // Binary bytes, a name the key must encode, and an empty file.
    std::string bytes;
    // The low byte of i*7919 gives varied binary values, zero included. For example, i=0 gives 0
    // and i=1 gives 239.
    for (int i = 0; i < 300000; ++i) bytes += static_cast<char>((i * 7919) & 0xff);
    struct Case {
        std::string key, bytes;
    } cases[] = {{"p/h/2026-12-13/db.backup", bytes},
                 {"p/h/2026-12-13/資料 庫+1.mdb", "mdb bytes"},
                 {"p/h/2026-12-13/empty", ""}};
    S3Store store = Store();
    for (const auto& c : cases) {
        store.PutFile(c.key, File("f", c.bytes), DigestOfBytes(c.bytes));
        bool exists = false;
        // The object is read straight from the server, bypassing the client. The exists flag tells
        // an empty object apart from a missing one, which the empty case needs.
        EXPECT_EQ(server.Object("offsite", c.key, &exists), c.bytes) << c.key;
        EXPECT_TRUE(exists) << c.key;
        EXPECT_EQ(store.SizeOf(c.key), c.bytes.size()) << c.key;
        // The 1 MiB limit is above every case's size, so the whole object is expected back.
        EXPECT_EQ(store.GetBytes(c.key, 1 << 20), c.bytes) << c.key;
        test::TempDir out;
        ASSERT_TRUE(store.GetFile(c.key, out.File("got"))) << c.key;
        EXPECT_EQ(test::ReadBytes(out.File("got")), c.bytes) << c.key;
        // A downloaded file is owner-only, mode 0600.
        EXPECT_EQ(test::FileMode(out.File("got")), 0600u);
    }
    // A missing key is not an error here: SizeOf and GetBytes give nullopt, GetFile gives false,
    // and no partial file is left at the destination.
    EXPECT_EQ(store.SizeOf("p/h/none"), std::nullopt);
    EXPECT_EQ(store.GetBytes("p/h/none", 10), std::nullopt);
    EXPECT_FALSE(store.GetFile("p/h/none", dir.File("none")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("none")));
}

// PutFile refuses an existing key with a RunError and keeps the first object. Only PutBytes with
// replace=true overwrites.
TEST_F(S3StoreTest, NeverOverwritesAnObjectUnlessAskedTo) {
    S3Store store = Store();
    store.PutFile("p/k", File("a", "first"), DigestOfBytes("first"));
    try {
        store.PutFile("p/k", File("b", "second"), DigestOfBytes("second"));
        FAIL() << "an existing object was replaced";
    } catch (const RunError& e) {
        EXPECT_THAT(e.Description(), HasSubstr("already exists"));
    }
    EXPECT_EQ(server.Object("offsite", "p/k"), "first");
    store.PutBytes("p/k", "third", /*replace=*/true);
    EXPECT_EQ(server.Object("offsite", "p/k"), "third");
}

// Requests signed with the wrong secret get a 403, and the server's SignatureDoesNotMatch code has
// to reach the description. The secret itself must never appear there.
TEST_F(S3StoreTest, AWrongSecretIsRefusedByTheServerAndStoresNothing) {
    S3Store store = Store("not-the-secret");
    try {
        store.PutFile("p/k", File("a", "bytes"), DigestOfBytes("bytes"));
        FAIL() << "a request with a wrong signature was taken";
    } catch (const RunError& e) {
        EXPECT_THAT(e.Description(), HasSubstr("403"));
        EXPECT_THAT(e.Description(), HasSubstr("SignatureDoesNotMatch"));
        EXPECT_THAT(e.Description(), ::testing::Not(HasSubstr("not-the-secret")));
    }
    EXPECT_TRUE(server.Keys("offsite").empty());
}

// "bytes-now" and "bytes-was" are both 9 bytes long, so a size check passes and only the hash
// tells them apart. An empty key list shows the object was removed, not merely reported.
TEST_F(S3StoreTest, BytesThatDifferFromTheSignedDigestDoNotStayStored) {
    // The file changed after its digest was taken: same size, other bytes. This server does not
    // check the signed digest, so the client compares what it sent and takes the object back.
    S3Store store = Store();
    try {
        store.PutFile("p/k", File("a", "bytes-now"), DigestOfBytes("bytes-was"));
        FAIL() << "a copy that is not the digested file counted";
    } catch (const RunError& e) {
        EXPECT_THAT(e.Description(), HasSubstr("differ"));
    }
    EXPECT_TRUE(server.Keys("offsite").empty());
}

// The bucket "nobucket" does not exist on the server, so the server's NoSuchBucket code must
// appear in the error.
TEST_F(S3StoreTest, AMissingBucketIsReportedWithTheServersCode) {
    S3Store store(platform::DefaultEnv(), Settings(),
                  OffsiteTarget{"s3://nobucket", "nobucket", ""});
    try {
        store.PutFile("k", File("a", "x"), DigestOfBytes("x"));
        FAIL();
    } catch (const RunError& e) {
        EXPECT_THAT(e.Description(), HasSubstr("NoSuchBucket"));
    }
}

// The test relies on nothing accepting connections on port 1. The transfer then fails before any
// HTTP answer, and SizeOf throws instead of returning nullopt as it does for a missing key.
TEST_F(S3StoreTest, AnUnreachableEndpointFailsWithCurlsReason) {
    S3Settings s = Settings();
    s.endpoint = "http://127.0.0.1:1";
    S3Store store(platform::DefaultEnv(), s, OffsiteTarget{"s3://offsite", "offsite", ""});
    EXPECT_THROW(store.SizeOf("k"), RunError);
}

}  // namespace
}  // namespace vorlund

namespace vorlund {
namespace {

// The TLS server's certificate comes from its own CA, so without caFile the connection is refused.
// Once caFile names that CA, SizeOf of an absent key returns nullopt, which shows the connection
// itself succeeded.
TEST(S3StoreTls, TheServersCertificateMustBeTrustedAndAPrivateCaCanBeNamed) {
    test::S3Server server({"offsite"}, /*tls=*/true);
    S3Settings s;
    s.endpoint = server.Endpoint();
    s.accessKey = test::S3Server::kAccessKey;
    s.secret = test::S3Server::kSecret;
    const OffsiteTarget target{"s3://offsite", "offsite", ""};
    try {
        S3Store(platform::DefaultEnv(), s, target).SizeOf("k");
        FAIL() << "a certificate of an unknown CA was accepted";
    } catch (const RunError& e) {
        EXPECT_THAT(e.Description(), ::testing::HasSubstr("certificate"));
    }
    s.caFile = server.CaFile();
    EXPECT_EQ(S3Store(platform::DefaultEnv(), s, target).SizeOf("k"), std::nullopt);
}

}  // namespace
}  // namespace vorlund
