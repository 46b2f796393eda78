/*
 * Starts the s3rver Node script as a child process whose objects live in a temporary folder,
 * optionally with openssl-made certificates. It waits until the server prints its port and stops
 * the server when the object is destroyed. Object, ChangeObject, Keys and PendingUploads work on
 * the server's files directly. A bucket and key map to objects/bucket/key followed by
 * kObjectSuffix.
 */
#include "support/s3_server.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "support/build_paths.h"

namespace fs = std::filesystem;

namespace vorlund::test {

namespace {
// The server appends this to every object's file name. Keys strips it to get the key back.
constexpr const char* kObjectSuffix = "._S3rver_object";
}  // namespace

namespace {
// Runs openssl with `args` in `folder`; throws when it fails.
void OpenSsl(const std::vector<std::string>& args, const std::string& folder) {
    platform::ProcessSpec launch;
    launch.argv = {"openssl"};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.workDir = folder;
    launch.stdoutFile = folder + "/openssl.out";
    launch.mergeStderr = true;
    const platform::ProcessHandle p = platform::StartProcess(launch);
    int code = -1;
    // The run gets at most 60 seconds. On failure, the exception carries the combined output from
    // openssl.out.
    if (!p.Started() || !platform::WaitFor(p, 60000, code) || code != 0)
        throw std::runtime_error("openssl failed: " + ReadBytes(folder + "/openssl.out"));
}

// A throwaway CA and a server certificate for 127.0.0.1 that it signed.
void MakeCertificates(const std::string& folder) {
    fs::create_directories(folder);
    // This creates a self-signed CA key and certificate, valid for two days, with no passphrase on
    // the key.
    OpenSsl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
             "-days", "2", "-subj", "/CN=vorlund test CA"},
            folder);
    OpenSsl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem", "-out", "server.csr",
             "-subj", "/CN=127.0.0.1"},
            folder);
    // Clients connecting to an IP address check it against the subjectAltName, so the address goes
    // there as well as in CN.
    WriteBytes(folder + "/ext.cnf", "subjectAltName=IP:127.0.0.1\n");
    OpenSsl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
             "-CAcreateserial", "-out", "cert.pem", "-days", "2", "-extfile", "ext.cnf"},
            folder);
}
}  // namespace

S3Server::S3Server(const std::vector<std::string>& buckets, bool tls) : tls_(tls) {
    const std::string modules = VORLUND_S3RVER_MODULES;
    if (!fs::exists(modules + "/@20minutes/s3rver/package.json"))
        throw std::runtime_error("the S3 test server is not installed in " + modules +
                                 " (run scripts/install-deps.sh)");
    if (platform::FindInPath("node").empty())
        throw std::runtime_error("node is not installed (run scripts/install-deps.sh)");
    fs::create_directories(dir_.File("objects"));
    platform::ProcessSpec launch;
    // Arguments to the script, in order: the modules folder, the objects folder, then each bucket
    // name.
    launch.argv = {"node", std::string(VORLUND_TEST_SUPPORT_DIR) + "/s3_server.js", modules,
                   dir_.File("objects")};
    launch.argv.insert(launch.argv.end(), buckets.begin(), buckets.end());
    launch.stdoutFile = dir_.File("server.out");
    launch.stderrFile = dir_.File("server.err");
    launch.endWithParent = true;
    if (tls) {
        MakeCertificates(dir_.File("tls"));
        // The script learns where the certificates are from this environment variable.
        launch.setEnv["S3RVER_TLS_DIR"] = dir_.File("tls");
    }
    process_ = platform::StartProcess(launch);
    if (!process_.Started()) throw std::runtime_error("node could not be started");
    const bool listening = WaitFor([&] {
        const std::string said = ReadBytes(dir_.File("server.out"));
        const size_t at = said.find("port ");
        // The line is read only once a newline follows "port ", so the number is complete. For
        // example, output containing "port 41234\n" gives port_ 41234.
        if (at == std::string::npos || said.find('\n', at) == std::string::npos) return false;
        port_ = std::stoi(said.substr(at + 5));
        return true;
    });
    if (!listening) {
        // The server gets one second to stop and five to exit. Its error output then goes into the
        // exception.
        platform::StopProcess(process_, 1000);
        int code = 0;
        platform::WaitFor(process_, 5000, code);
        throw std::runtime_error("the S3 test server did not start: " +
                                 ReadBytes(dir_.File("server.err")));
    }
}

S3Server::~S3Server() {
    platform::StopProcess(process_, 3000);
    int code = 0;
    platform::WaitFor(process_, 10000, code);
}

std::string S3Server::Object(const std::string& bucket, const std::string& key,
                             bool* exists) const {
    // A missing object reads as an empty string. exists is set only when a pointer is given.
    const std::string path = dir_.File("objects") + "/" + bucket + "/" + key + kObjectSuffix;
    const bool there = fs::is_regular_file(path);
    if (exists) *exists = there;
    return there ? ReadBytes(path) : std::string();
}

void S3Server::ChangeObject(const std::string& bucket, const std::string& key,
                            const std::string& bytes) const {
    WriteBytes(dir_.File("objects") + "/" + bucket + "/" + key + kObjectSuffix, bytes);
}

std::vector<std::string> S3Server::Keys(const std::string& bucket) const {
    std::vector<std::string> keys;
    const fs::path root = fs::path(dir_.File("objects")) / bucket;
    // A bucket with no folder yet has no keys.
    if (!fs::exists(root)) return keys;
    const std::string suffix = kObjectSuffix;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(entry.path(), root).string();
        // The length check skips a file named only by the suffix. A key with slashes comes back
        // from its subfolders with its path relative to the bucket.
        if (rel.size() > suffix.size() && rel.ends_with(suffix))
            keys.push_back(rel.substr(0, rel.size() - suffix.size()));
    }
    // Sorting makes the result independent of directory order.
    std::sort(keys.begin(), keys.end());
    return keys;
}

size_t S3Server::PendingUploads(const std::string& bucket) const {
    // The server keeps each open upload as a folder below "._S3rver_uploads" of the bucket.
    const fs::path uploads = fs::path(dir_.File("objects")) / bucket / "._S3rver_uploads";
    if (!fs::exists(uploads)) return 0;
    size_t count = 0;
    // Every entry in the uploads folder counts as one upload.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(uploads)) ++count;
    return count;
}

}  // namespace vorlund::test
