/*
 * Prepares everything sshd needs in the object's temporary folder before launching it: three key
 * pairs, an authorized_keys copied from the user's public key, an upload folder, three known-hosts
 * files and the config. The constructor then starts sshd in the foreground, logging to sshd.log,
 * and treats "Server listening" in that log as the sign it is ready. On either launch failure it
 * throws, stopping and reaping the process first if it had started. The destructor stops and reaps
 * it the same way.
 */
#include "support/ssh_server.h"

#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "support/loopback.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace vorlund::test {

namespace {
constexpr const char* kSshd = "/usr/sbin/sshd";

// An empty passphrase (-N "") lets the client use the key without a prompt; the tool's output goes
// to keygen.out so a failure message can quote it.
void KeyGen(const std::string& file, const TempDir& dir) {
    const auto r =
        RunCapturing({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "test", "-f", file},
                     dir.File("keygen.out"));
    if (r.status != 0) throw std::runtime_error("ssh-keygen failed: " + r.out);
}

// "ssh-ed25519 AAAA..." of a public key file.
std::string KeyOf(const std::string& pubFile) {
    const std::string text = ReadBytes(pubFile);
    // Keeps the text up to the second space, dropping the comment and newline: "ssh-ed25519
    // AAAA... test\n" gives "ssh-ed25519 AAAA...". With no second space, find gives npos and the
    // whole text is kept.
    return text.substr(0, text.find(' ', text.find(' ') + 1));
}
}  // namespace

SshServer::SshServer() {
    if (!fs::exists(kSshd))
        throw std::runtime_error(std::string(kSshd) +
                                 " is missing (run scripts/install-deps.sh: openssh-server)");
    KeyGen(dir_.File("host_key"), dir_);
    KeyGen(dir_.File("other_host_key"), dir_);
    KeyGen(dir_.File("user_key"), dir_);
    fs::copy_file(dir_.File("user_key.pub"), dir_.File("authorized_keys"));
    fs::create_directories(dir_.File("upload"));

    // A free port: the system picks one for a socket that is then closed for sshd to take.
    const int probe = ListenOnLoopback(port_, "SshServer");
    ::close(probe);
    // The bracketed host with a port is the known-hosts form for a port other than 22; the
    // trailing space separates it from the key.
    const std::string hostPort = "[127.0.0.1]:" + std::to_string(port_) + " ";
    WriteBytes(KnownHosts(), hostPort + KeyOf(dir_.File("host_key.pub")) + "\n");
    WriteBytes(ChangedKnownHosts(), hostPort + KeyOf(dir_.File("other_host_key.pub")) + "\n");
    // Port 1 never matches the server's port, so the client finds no entry for this server in this
    // file.
    WriteBytes(UnknownKnownHosts(), "[127.0.0.1]:1 " + KeyOf(dir_.File("host_key.pub")) + "\n");
    WriteBytes(dir_.File("sshd_config"),
               "ListenAddress 127.0.0.1\n"
               "Port " +
                   std::to_string(port_) +
                   "\n"
                   "HostKey " +
                   dir_.File("host_key") +
                   "\n"
                   "AuthorizedKeysFile " +
                   dir_.File("authorized_keys") +
                   "\n"
                   "AllowUsers " +
                   User() +
                   "\n"
                   "PubkeyAuthentication yes\n"
                   "PasswordAuthentication no\n"
                   "KbdInteractiveAuthentication no\n"
                   "PermitRootLogin prohibit-password\n"
                   // The temporary folder is not laid out as sshd wants a home to be.
                   "StrictModes no\n"
                   "UsePAM no\n"
                   "PidFile none\n"
                   "Subsystem sftp internal-sftp\n");
    // sshd wants its privilege separation folder, which the system's service makes at start.
    std::error_code ec;
    fs::create_directories("/run/sshd", ec);

    platform::ProcessSpec launch;
    launch.argv = {kSshd, "-D", "-e", "-f", dir_.File("sshd_config")};
    launch.stdoutFile = dir_.File("sshd.log");
    launch.mergeStderr = true;
    launch.endWithParent = true;
    process_ = platform::StartProcess(launch);
    if (!process_.Started()) throw std::runtime_error("sshd could not be started");
    // -e sends sshd's messages to stderr, which is merged into sshd.log, so the readiness line
    // appears there; WaitFor polls it every 10 ms for up to 3000 tries.
    if (!WaitFor([&] {
            return ReadBytes(dir_.File("sshd.log")).find("Server listening") != std::string::npos;
        })) {
        // The process is stopped and reaped before throwing, so a failed start leaves no sshd
        // running.
        platform::StopProcess(process_, 1000);
        int code = 0;
        platform::WaitFor(process_, 5000, code);
        throw std::runtime_error("sshd did not start: " + ReadBytes(dir_.File("sshd.log")));
    }
}

SshServer::~SshServer() {
    platform::StopProcess(process_, 3000);
    int code = 0;
    platform::WaitFor(process_, 10000, code);
}

std::string SshServer::User() const { return platform::UserName(); }

// Drops the leading '/' of the absolute path: "/tmp/vorlund-test-ab12cd/upload" becomes
// "tmp/vorlund-test-ab12cd/upload".
std::string SshServer::Folder() const { return dir_.File("upload").substr(1); }

}  // namespace vorlund::test
