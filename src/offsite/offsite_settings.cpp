#include "offsite/offsite_settings.h"

#include <cctype>
#include <exception>

#include "backuplist/secret_setting.h"
#include "platform/platform.h"
#include "util/path_helpers.h"
#include "util/run_error.h"
#include "util/settings_store.h"

namespace vorlund {

namespace {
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
    if (prefix.empty()) return true;
    for (const std::string& segment : SplitTrimmed(prefix, '/')) {
        if (segment.empty() || segment == "." || segment == "..") return false;
    }
    for (unsigned char ch : prefix) {
        if (ch < 0x20 || ch == 0x7f || ch == '\\') return false;
    }
    return prefix.find("//") == std::string::npos;
}
}  // namespace

bool ParseOffsiteTarget(const std::string& text, OffsiteTarget& target, std::string& error) {
    const std::string url = TrimText(text);
    const std::string scheme = "s3://";
    if (url.rfind(scheme, 0) != 0) {
        error = "OffsiteTarget " + url + ": only s3://BUCKET/PREFIX targets are known";
        return false;
    }
    std::string rest = url.substr(scheme.size());
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    const size_t slash = rest.find('/');
    target.url = url;
    target.bucket = rest.substr(0, slash);
    target.prefix = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    if (!BucketNameOk(target.bucket)) {
        error = "OffsiteTarget " + url + ": not a bucket name";
        return false;
    }
    if (!PrefixOk(target.prefix)) {
        error = "OffsiteTarget " + url + ": the prefix must be plain path segments";
        return false;
    }
    return true;
}

bool StoreS3Secret(const std::string& iniFile, const std::string& clearUtf8) {
    return StoreScrambledSecret(iniFile, "S3Secret", clearUtf8);
}

OffsiteSettings LoadOffsiteSettings(const std::string& iniFile) {
    OffsiteSettings s;
    auto read = [&](const char* key) { return TrimText(ReadINI(iniFile, "Param", key)); };
    const std::string targets = read("OffsiteTarget");
    if (targets.empty()) return s;
    for (const std::string& text : SplitTrimmed(targets, '|')) {
        if (text.empty()) continue;
        OffsiteTarget target;
        std::string error;
        if (!ParseOffsiteTarget(text, target, error)) {
            s.problem = error;
            return s;
        }
        s.targets.push_back(target);
    }
    s.host = platform::ComputerName();
    s.s3.endpoint = read("S3Endpoint");
    while (!s.s3.endpoint.empty() && s.s3.endpoint.back() == '/') s.s3.endpoint.pop_back();
    const std::string region = read("S3Region");
    if (!region.empty()) s.s3.region = region;
    s.s3.accessKey = read("S3AccessKey");
    s.s3.pathStyle = UpperText(read("S3PathStyle")) != "N";
    s.s3.caFile = read("OffsiteCAFile");
    s.recipientsFile = read("OffsiteRecipients");
    s.plain = UpperText(read("OffsitePlain")) == "Y";

    const std::string scrambled = read("S3Secret");
    const std::string secretFile = read("S3SecretFile");
    try {
        if (!scrambled.empty()) {
            s.s3.secret = UnscrambleSecret(scrambled);
        } else if (!secretFile.empty()) {
            s.s3.secret = ReadOwnerOnlySecretFile(secretFile, "S3SecretFile");
        }
    } catch (const std::exception& e) {
        s.problem = ToRunError(e).Description();
        return s;
    }
    if (s.s3.endpoint.rfind("https://", 0) != 0 && s.s3.endpoint.rfind("http://", 0) != 0) {
        s.problem = "S3Endpoint must be an https:// (or http://) address";
    } else if (s.s3.accessKey.empty() || s.s3.secret.empty()) {
        s.problem = "S3AccessKey and S3Secret (or S3SecretFile) must be set";
    } else if (s.recipientsFile.empty() && !s.plain) {
        s.problem = "OffsiteRecipients is not set and OffsitePlain is not Y: nothing is sent";
    } else if (!s.recipientsFile.empty() && !FileExists(s.recipientsFile)) {
        s.problem = "OffsiteRecipients " + s.recipientsFile + " does not exist";
    }
    return s;
}

}  // namespace vorlund
