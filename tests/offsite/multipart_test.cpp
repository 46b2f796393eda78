// Uploads in parts, and the faults of a store: against the real S3-protocol server (s3rver) a
// file larger than a part arrives whole; against a scripted faulty endpoint (a test fake) each
// part is sent again after a 500 or 503, a dropped connection, a server that stops answering or
// a wrong ETag, with growing waits, and an upload that still fails is aborted and leaves no
// object. Every request's signed payload digest matches the bytes that went out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "offsite/s3_store.h"
#include "support/faulty_s3.h"
#include "support/recording_ui.h"
#include "support/s3_server.h"
#include "support/temp_dir.h"
#include "util/clock.h"
#include "util/run_error.h"
#include "util/sha256.h"

namespace vorlund {
namespace {
using ::testing::HasSubstr;
using Fault = test::FaultyS3Endpoint::Fault;

constexpr std::uintmax_t kPart = 64 * 1024;

std::string Bytes(size_t size) {
    std::string bytes;
    bytes.reserve(size);
    for (size_t i = 0; i < size; ++i) bytes += static_cast<char>((i * 2654435761u) >> 13);
    return bytes;
}

S3Settings SettingsFor(const std::string& endpoint, std::uintmax_t partSize) {
    S3Settings s;
    s.endpoint = endpoint;
    s.accessKey = test::S3Server::kAccessKey;
    s.secret = test::S3Server::kSecret;
    s.partSize = partSize;
    return s;
}

// The faulty endpoint's silence is found soon.
TransferLimits QuickLimits(long long objectTimeLimitMs = 0) {
    TransferLimits limits;
    limits.stallSeconds = 2;
    limits.objectTimeLimitMs = objectTimeLimitMs;
    return limits;
}

TEST(MultipartEtag, IsTheMd5OfThePartDigestsAndTheirCount) {
    // The parts "a" and "b" (their MD5 digests known), as `python3 -c` with hashlib computes it.
    EXPECT_EQ(
        MultipartEtag({"0cc175b9c0f1b6a831c399e269772661", "92eb5ffee6ae2fec3ad71c777531578f"}),
        "96e024ba2074fe77e8e965ba43a704be-2");
}

TEST(S3Multipart, AFileLargerThanAPartArrivesWholeOnARealServer) {
    test::S3Server server;
    test::TempDir dir;
    const std::string bytes = Bytes(2 * 1024 * 1024 + 12345);
    test::WriteBytes(dir.File("big"), bytes);
    // The real server may pause while it joins the parts on a loaded machine: the limits are
    // the program's own, and only the faulty endpoint's silence needs to be found soon.
    S3Store store(platform::DefaultEnv(), SettingsFor(server.Endpoint(), 1024 * 1024),
                  OffsiteTarget{"s3://offsite", "offsite", ""});
    const FileDigest digest{bytes.size(), Sha256Bytes(bytes)};
    EXPECT_EQ(store.PutFile("h/d/big.backup", dir.File("big"), digest).sha256, digest.sha256);
    EXPECT_EQ(server.Object("offsite", "h/d/big.backup"), bytes);
    EXPECT_EQ(server.PendingUploads("offsite"), 0u);
    // A file of the program's own (the encrypted copy) goes without its SHA-256 taken before:
    // the upload gives it, in parts and whole.
    const FileDigest taken = store.PutFile("h/d/again.backup", dir.File("big"), {bytes.size(), {}});
    EXPECT_EQ(taken.size, digest.size);
    EXPECT_EQ(taken.sha256, digest.sha256);
    test::WriteBytes(dir.File("small"), "small");
    EXPECT_EQ(store.PutFile("h/d/small.backup", dir.File("small"), {5, {}}).sha256,
              Sha256Bytes("small"));
    EXPECT_EQ(server.Object("offsite", "h/d/small.backup"), "small");
}

struct FaultCase {
    const char* label;
    std::size_t size;  // of the file; above kPart it goes in parts
    int part;          // the part the faults hit (0: a whole PUT)
    std::vector<Fault> faults;
    bool uploaded;
    long long sleptMs;   // the waits between attempts
    const char* reason;  // in the failure's text
};

class FaultyEndpointTest : public ::testing::Test {
  protected:
    void SetUp() override { SetClock(&clock); }
    void TearDown() override { SetClock(nullptr); }

    // Uploads `bytes` as "h/d/f.backup" with `limits`; the failure's text, or empty.
    std::string Upload(const std::string& bytes, const TransferLimits& limits) {
        test::WriteBytes(dir.File("f"), bytes);
        S3Store store(platform::DefaultEnv(), SettingsFor(endpoint.Endpoint(), kPart),
                      OffsiteTarget{"s3://bucket", "bucket", ""}, limits);
        try {
            store.PutFile("h/d/f.backup", dir.File("f"), {bytes.size(), Sha256Bytes(bytes)});
        } catch (const RunError& e) {
            return e.Description();
        }
        return {};
    }

    test::FakeClock clock;
    test::FaultyS3Endpoint endpoint;
    test::TempDir dir;
};

class S3Faults : public FaultyEndpointTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(S3Faults, PartsAreSentAgainAndAFailedUploadIsAborted) {
    const FaultCase& c = GetParam();
    const std::string bytes = Bytes(c.size);
    endpoint.Script(c.part, c.faults);
    const std::string failure = Upload(bytes, QuickLimits());
    bool exists = false;
    const std::string stored = endpoint.Object("h/d/f.backup", &exists);
    if (c.uploaded) {
        EXPECT_EQ(failure, "");
        EXPECT_TRUE(exists);
        EXPECT_TRUE(stored == bytes) << "the stored object differs from the file";
        EXPECT_EQ(endpoint.Aborts(), 0);
    } else {
        EXPECT_THAT(failure, HasSubstr(c.reason));
        EXPECT_THAT(failure, HasSubstr("4 attempts"));
        EXPECT_FALSE(exists) << "a failed upload left an object";
        if (c.part > 0) {
            EXPECT_EQ(endpoint.Aborts(), 1);
        }
    }
    EXPECT_FALSE(endpoint.UploadOpen()) << "parts were left behind";
    EXPECT_EQ(endpoint.Attempts(c.part),
              c.uploaded ? static_cast<int>(c.faults.size()) + 1 : 1 + kS3Retries);
    EXPECT_EQ(clock.sleptMs, c.sleptMs);
    EXPECT_EQ(endpoint.DigestMismatches(), 0);
}

const std::vector<Fault> kAlways503(4, Fault::Status503);
const std::vector<Fault> kAlwaysWrongEtag(4, Fault::WrongEtag);

INSTANTIATE_TEST_SUITE_P(
    Script, S3Faults,
    ::testing::Values(
        FaultCase{"Part500", 3 * kPart + 100, 2, {Fault::Status500}, true, 1000, ""},
        FaultCase{
            "Part503Twice", 3 * kPart, 1, {Fault::Status503, Fault::Status503}, true, 3000, ""},
        FaultCase{"ResetMidPart", 3 * kPart + 7, 3, {Fault::Reset}, true, 1000, ""},
        FaultCase{"ServerStopsAnswering", 2 * kPart + 1, 2, {Fault::Hang}, true, 1000, ""},
        FaultCase{"WrongEtag", 2 * kPart + 1, 1, {Fault::WrongEtag}, true, 1000, ""},
        FaultCase{"WholePut500", kPart / 2, 0, {Fault::Status500}, true, 1000, ""},
        FaultCase{"Part503EveryTime", 3 * kPart, 2, kAlways503, false, 7000, "HTTP 503 SlowDown"},
        FaultCase{"WrongEtagEveryTime", 3 * kPart, 3, kAlwaysWrongEtag, false, 7000,
                  "is not the part's MD5"},
        FaultCase{"WholePut503EveryTime", 100, 0, kAlways503, false, 7000, "HTTP 503"}),
    [](const auto& info) { return std::string(info.param.label); });

// "OffsiteTimeLimit" holds one object's upload, its parts and tries together: the waits between
// tries count (on the program's clock, which the test clock lets pass at once), the upload
// ends at the limit instead of trying on, and it is aborted with nothing left.
TEST_F(FaultyEndpointTest, TheTimeLimitEndsTriesAndAbortsTheUpload) {
    endpoint.Script(2, kAlways503);
    // 1 s and 2 s waited after the first two tries: the third would start past 2.5 s.
    const std::string failure = Upload(Bytes(3 * kPart), QuickLimits(2500));
    EXPECT_THAT(failure, HasSubstr("part 2: stopped by the time limit (OffsiteTimeLimit)"));
    EXPECT_EQ(endpoint.Attempts(2), 2);
    EXPECT_EQ(endpoint.Attempts(3), 0);
    EXPECT_EQ(clock.sleptMs, 3000);
    EXPECT_EQ(endpoint.Aborts(), 1);
    EXPECT_FALSE(endpoint.UploadOpen());
    bool exists = true;
    endpoint.Object("h/d/f.backup", &exists);
    EXPECT_FALSE(exists);
}

// A request the server holds open ends with the object's time, well before the stall limit;
// this one case waits the limit (a second) on the real clock, as the transfer library does.
TEST_F(FaultyEndpointTest, ARequestHeldOpenEndsWithTheObjectsTime) {
    SetClock(nullptr);
    endpoint.Script(1, {Fault::Hang});
    TransferLimits limits = QuickLimits(1000);
    limits.stallSeconds = 60;
    const std::string failure = Upload(Bytes(2 * kPart), limits);
    EXPECT_THAT(failure, HasSubstr("part 1: stopped by the time limit (OffsiteTimeLimit)"));
    EXPECT_EQ(endpoint.Attempts(1), 1);
    EXPECT_EQ(endpoint.Aborts(), 1);
    EXPECT_FALSE(endpoint.UploadOpen());
}

}  // namespace
}  // namespace vorlund
