/*
 * Turns the "Param" settings into an OffsiteSettings value. Each '|'-separated entry of
 * "OffsiteTarget" goes through ParseOffsiteTarget, which picks the S3 or SFTP parser by scheme and
 * then applies the shared path rule. The store, transfer and encryption settings are read only
 * after every target has parsed. A bad target or a failed secret read is reported in `problem`
 * rather than thrown. `sendProblem` is set separately from `problem`, so either can be set without
 * the other.
 */
#include "offsite/offsite_settings.h"

#include <cctype>
#include <exception>

#include "entry/secret_setting.h"
#include "platform/platform.h"
#include "util/path_helpers.h"
#include "util/run_error.h"
#include "util/settings_store.h"

namespace vorlund {

namespace {
// Accepts letters, digits, '.', '-' and '_', from 1 to 63 characters. For example "my.backups"
// passes, while "a b" or a 64-character name fails.
bool BucketNameOk(const std::string& name) {
    if (name.empty() || name.size() > 63) return false;
    for (unsigned char ch : name) {
        if (!std::isalnum(ch) && ch != '.' && ch != '-' && ch != '_') return false;
    }
    return true;
}

// A key prefix is plain path segments: no empty, "." or ".." segment and no control
// character, so that every key stays inside it.
bool PrefixOk(const std::string& prefix) {
    // An empty prefix is allowed: keys then start at the bucket's root.
    if (prefix.empty()) return true;
    // Each '/'-separated segment is checked, so "a/../b" or "./a" fails.
    for (const std::string& segment : SplitTrimmed(prefix, '/')) {
        if (segment.empty() || segment == "." || segment == "..") return false;
    }
    for (unsigned char ch : prefix) {
        // Control characters (below 0x20, and DEL) and backslashes are refused anywhere in the
        // prefix.
        if (ch < 0x20 || ch == 0x7f || ch == '\\') return false;
    }
    return prefix.find("//") == std::string::npos;
}

// A whole number of at most `high` from a setting; `fallback` for a blank or unreadable one.
long long WholeNumber(const std::string& text, long long fallback, long long high) {
    // The limit of nine digits keeps stoll from overflowing, and the digit check rejects signs and
    // spaces, so "-5" or "1e3" give the fallback. The `high` check gives the fallback rather than
    // a clamp: "100000" with high 99999 yields the fallback, not 99999.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return fallback;
    const long long value = std::stoll(text);
    return value > high ? fallback : value;
}
}  // namespace

namespace {
// A bracketed host is an IPv6 literal and may hold only hex digits, ':' and '.'. Any other host is
// letters, digits, '.' and '-', up to 253 characters.
bool HostNameOk(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    if (host.front() == '[')
        return host.back() == ']' &&
               host.find_first_not_of("[]0123456789abcdefABCDEF:.") == std::string::npos;
    for (unsigned char ch : host) {
        if (!std::isalnum(ch) && ch != '.' && ch != '-') return false;
    }
    return true;
}

// Splits at the first '/': "b/x/y" gives bucket "b" and prefix "x/y", and "b" alone gives an empty
// prefix. The kind stays S3 from the reset in ParseOffsiteTarget.
bool ParseS3Target(const std::string& rest, OffsiteTarget& target, std::string& error) {
    const size_t slash = rest.find('/');
    target.bucket = rest.substr(0, slash);
    target.prefix = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    if (!BucketNameOk(target.bucket)) {
        error = "not a bucket name";
        return false;
    }
    return true;
}

// The folder is everything after the first '/'. For example "u@h:2222/srv/b" gives authority
// "u@h:2222" and folder "srv/b".
bool ParseSftpTarget(const std::string& rest, OffsiteTarget& target, std::string& error) {
    const size_t slash = rest.find('/');
    const std::string authority = rest.substr(0, slash);
    target.prefix = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    const size_t at = authority.find('@');
    // at == 0 is "@host" with an empty user, which is refused the same way as a missing '@'.
    if (at == std::string::npos || at == 0) {
        error = "the user is missing (sftp://USER@HOST[:PORT]/PATH)";
        return false;
    }
    target.user = authority.substr(0, at);
    target.host = authority.substr(at + 1);
    // The last ':' counts as a port separator only if no ']' follows it. "[::1]:2222" yields host
    // "[::1]" and port 2222, while "[::1]" keeps its colons. Without a port the default 22 stays.
    const size_t colon = target.host.rfind(':');
    if (colon != std::string::npos && target.host.find(']', colon) == std::string::npos) {
        const std::string port = target.host.substr(colon + 1);
        target.host.resize(colon);
        // At most five digits are checked before stoi runs, so stoi cannot throw here; 0 and
        // values above 65535 fail.
        if (port.empty() || port.size() > 5 ||
            port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) < 1 ||
            std::stoi(port) > 65535) {
            error = "not a port number";
            return false;
        }
        target.port = std::stoi(port);
    }
    for (unsigned char ch : target.user) {
        if (!std::isalnum(ch) && ch != '.' && ch != '-' && ch != '_') {
            error = "not a user name";
            return false;
        }
    }
    if (!HostNameOk(target.host)) {
        error = "not a host name";
        return false;
    }
    // An SFTP target needs a folder, so "u@h" or "u@h/" is refused; the trailing slash was
    // stripped by the caller.
    if (target.prefix.empty()) {
        error = "the folder is missing (sftp://USER@HOST[:PORT]/PATH)";
        return false;
    }
    return true;
}
}  // namespace

bool ParseOffsiteTarget(const std::string& text, OffsiteTarget& target, std::string& error) {
    const std::string url = TrimText(text);
    // The reset clears fields from any earlier use of `target`; `url` keeps the trimmed text.
    target = OffsiteTarget{};
    target.url = url;
    const size_t scheme = url.find("://");
    const std::string kind = scheme == std::string::npos ? std::string() : url.substr(0, scheme);
    std::string rest = scheme == std::string::npos ? std::string() : url.substr(scheme + 3);
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    bool ok = false;
    if (kind == "s3") {
        ok = ParseS3Target(rest, target, error);
    } else if (kind == "sftp") {
        target.kind = OffsiteTarget::Kind::Sftp;
        ok = ParseSftpTarget(rest, target, error);
    } else {
        error = "only s3://BUCKET/PREFIX and sftp://USER@HOST[:PORT]/PATH targets are known";
    }
    // The path rule runs only after the kind's own checks have passed, so the first error found is
    // the one reported.
    if (ok && !PrefixOk(target.prefix)) {
        error = "the path must be plain path segments";
        ok = false;
    }
    if (!ok) error = "OffsiteTarget " + url + ": " + error;
    return ok;
}

bool StoreS3Secret(const SettingsFile& settings, const std::string& clearUtf8) {
    return StoreScrambledSecret(settings, "S3Secret", clearUtf8);
}

OffsiteSettings LoadOffsiteSettings(const SettingsFile& settings) {
    OffsiteSettings s;
    auto read = [&](const char* key) { return TrimText(settings.Read("Param", key)); };
    const std::string targets = read("OffsiteTarget");
    // With no targets the defaults come back with no problem, so On() is false.
    if (targets.empty()) return s;
    for (const std::string& text : SplitTrimmed(targets, '|')) {
        if (text.empty()) continue;
        OffsiteTarget target;
        std::string error;
        // The first bad target stops loading. `problem` is set, the targets parsed before it stay
        // in the list, and no other setting is read.
        if (!ParseOffsiteTarget(text, target, error)) {
            s.problem = error;
            return s;
        }
        s.targets.push_back(target);
    }
    s.host = settings.Env().ComputerName();
    // Trailing slashes are removed so that UrlOf can append "/bucket" or "/key" directly.
    s.s3.endpoint = read("S3Endpoint");
    while (!s.s3.endpoint.empty() && s.s3.endpoint.back() == '/') s.s3.endpoint.pop_back();
    const std::string region = read("S3Region");
    if (!region.empty()) s.s3.region = region;
    s.s3.accessKey = read("S3AccessKey");
    // Path style is the default; only "N", in either case, puts the bucket in the host name.
    s.s3.pathStyle = UpperText(read("S3PathStyle")) != "N";
    s.s3.caFile = read("OffsiteCAFile");
    s.recipientsFile = read("OffsiteRecipients");
    s.plain = UpperText(read("OffsitePlain")) == "Y";
    // A blank, unreadable or too large value keeps kDefaultOffsiteKeepDays.
    s.keepDays = static_cast<int>(WholeNumber(read("OffsiteKeepDays"), s.keepDays, 99999));
    // Converts KiB to bytes: "100" gives 102400 bytes a second, and a blank gives 0.
    s.limits.maxSendBytesPerSecond =
        static_cast<std::uintmax_t>(WholeNumber(read("OffsiteMaxKBps"), 0, 999999999)) * 1024;
    // Converts minutes to milliseconds. The default of 360 gives 21,600,000, and the cap of 35791
    // minutes gives 2,147,460,000, just under 2^31. "0" gives 0.
    s.limits.objectTimeLimitMs =
        WholeNumber(read("OffsiteTimeLimit"), kDefaultOffsiteTimeLimitMinutes, 35791) * 60 * 1000;

    bool s3 = false, sftp = false;
    // The conditional chooses which flag gets set, so after the loop `s3` and `sftp` say whether
    // any target of that kind exists.
    for (const OffsiteTarget& t : s.targets) (t.kind == OffsiteTarget::Kind::S3 ? s3 : sftp) = true;
    const std::string scrambled = read("S3Secret");
    const std::string secretFile = read("S3SecretFile");
    // The scrambled "S3Secret" takes precedence over "S3SecretFile". An exception from either read
    // becomes `problem` and ends loading before the SFTP settings are read.
    try {
        if (!s3) {
            // No object store: its secret is not read.
        } else if (!scrambled.empty()) {
            s.s3.secret = UnscrambleSecret(settings, scrambled);
        } else if (!secretFile.empty()) {
            s.s3.secret = ReadOwnerOnlySecretFile(settings.Env(), secretFile, "S3SecretFile");
        }
    } catch (const std::exception& e) {
        s.problem = ToRunError(e).Description();
        return s;
    }
    s.sftpKeyFile = read("SftpKeyFile");
    s.sftpKnownHosts = read("SftpKnownHosts");
    // Only the first failing check in this chain is recorded. The endpoint must carry a scheme
    // because UrlOf splits it at "://".
    if (s3 && s.s3.endpoint.rfind("https://", 0) != 0 && s.s3.endpoint.rfind("http://", 0) != 0) {
        s.problem = "S3Endpoint must be an https:// (or http://) address";
    } else if (s3 && (s.s3.accessKey.empty() || s.s3.secret.empty())) {
        s.problem = "S3AccessKey and S3Secret (or S3SecretFile) must be set";
    } else if (sftp && (s.sftpKeyFile.empty() || !FileExists(s.sftpKeyFile))) {
        s.problem = "SftpKeyFile must name the private key of the SFTP login";
    } else if (sftp && (s.sftpKnownHosts.empty() || !FileExists(s.sftpKnownHosts))) {
        // Without the server's known key any server could take the backups.
        s.problem = "SftpKnownHosts must name a known_hosts file with the server's host key";
    }
    // Copies may go only if the recipients file exists, or if no recipients file is set and
    // OffsitePlain is Y.
    if (s.recipientsFile.empty() && !s.plain) {
        s.sendProblem = "OffsiteRecipients is not set and OffsitePlain is not Y: nothing is sent";
    } else if (!s.recipientsFile.empty() && !FileExists(s.recipientsFile)) {
        s.sendProblem = "OffsiteRecipients " + s.recipientsFile + " does not exist";
    }
    return s;
}

}  // namespace vorlund
