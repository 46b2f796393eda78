// Where off-site copies go and how they get there: the targets of "OffsiteTarget" and the
// settings of the object store and of the encryption, read from section "Param".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/settings_store.h"

namespace vorlund {

inline constexpr const char* kDefaultS3Region = "us-east-1";
// Day folders of this host older than this many days go after a run whose copies all went.
inline constexpr int kDefaultOffsiteKeepDays = 14;
// Files larger than one part go up in parts of this size (multipart upload).
inline constexpr std::uintmax_t kS3PartSize = 16u * 1024u * 1024u;
// A transfer that moves less than a byte a second for this long has stalled.
inline constexpr long kOffsiteStallSeconds = 120;
// One object's upload (all its parts and tries) may take this many minutes by default.
inline constexpr int kDefaultOffsiteTimeLimitMinutes = 360;

// How the transfers of off-site copies are held in: the same for every target.
struct TransferLimits {
    // A transfer that moves less than a byte a second for this long has stalled (fixed; the
    // tests make it small).
    long stallSeconds = kOffsiteStallSeconds;
    // "OffsiteMaxKBps" (KiB a second) in bytes a second: the upload rate; 0 leaves it free.
    std::uintmax_t maxSendBytesPerSecond = 0;
    // "OffsiteTimeLimit" (minutes) in milliseconds: how long one object's upload may take,
    // all its parts and tries together; 0: no limit.
    long long objectTimeLimitMs = kDefaultOffsiteTimeLimitMinutes * 60LL * 1000;
};

// One target of "OffsiteTarget": `s3://BUCKET/PREFIX` or `sftp://USER@HOST[:PORT]/PATH`.
struct OffsiteTarget {
    enum class Kind { S3, Sftp };
    std::string url;  // as written (it holds no secret)
    std::string bucket;
    // The keys' first segments: S3's prefix (may be empty), or the SFTP folder (an absolute
    // path on the server, never empty); without leading or trailing '/'.
    std::string prefix;
    Kind kind = Kind::S3;
    std::string user{}, host{};  // SFTP
    int port = 22;
};

// Parses one target; false (with `error` saying why) for anything that is not a usable one.
bool ParseOffsiteTarget(const std::string& text, OffsiteTarget& target, std::string& error);

struct S3Settings {
    std::string endpoint;  // "S3Endpoint": "https://host[:port]" (or http:// for a local store)
    std::string region = kDefaultS3Region;  // "S3Region"
    std::string accessKey;                  // "S3AccessKey"
    std::string secret;     // clear, in memory only: "S3Secret" (scrambled) or "S3SecretFile"
    bool pathStyle = true;  // "S3PathStyle": bucket in the path (Y) or in the host name (N)
    std::string caFile;     // "OffsiteCAFile": a private CA's certificates; empty: the system's
    // Fixed by the program (the tests make it small).
    std::uintmax_t partSize = kS3PartSize;
};

struct OffsiteSettings {
    std::vector<OffsiteTarget> targets;
    S3Settings s3;
    TransferLimits limits;
    std::string sftpKeyFile;     // "SftpKeyFile": the private key of the SFTP login
    std::string sftpKnownHosts;  // "SftpKnownHosts": the servers' host keys (required)
    std::string recipientsFile;  // "OffsiteRecipients": age recipients, one a line
    bool plain = false;          // "OffsitePlain" = "Y": send unencrypted without recipients
    int keepDays = kDefaultOffsiteKeepDays;  // "OffsiteKeepDays": 0 keeps every day
    std::string host;                        // this computer's name: the first part of every key
    // Why the targets cannot be reached (a bad target, a secret file others may read, a
    // missing known-hosts file); empty when they can.
    std::string problem;
    // Why nothing may be sent to them (no recipients and no "OffsitePlain"); empty when copies
    // may go.
    std::string sendProblem;

    bool On() const { return !targets.empty() || !problem.empty(); }
    bool Encrypted() const { return !recipientsFile.empty(); }
};

// Reads the settings; a problem with them is said in `problem`, never thrown.
OffsiteSettings LoadOffsiteSettings(const SettingsFile& settings);

// Stores the object store's secret, scrambled, as "S3Secret" (see StoreScrambledSecret).
bool StoreS3Secret(const SettingsFile& settings, const std::string& clearUtf8);

}  // namespace vorlund
