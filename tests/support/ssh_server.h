// A real OpenSSH server for the tests: /usr/sbin/sshd started on a loopback port with a
// throwaway host key, letting the current user in with a throwaway key pair only (SFTP through
// its internal server). Known-hosts files for the client: the right one, one naming another
// key for this server (a changed host key) and one without it (an unknown host).
#pragma once

#include <string>

#include "platform/platform.h"
#include "support/temp_dir.h"

namespace vorlund::test {

class SshServer {
  public:
    // Throws std::runtime_error (saying what is missing) when the server cannot start.
    SshServer();
    ~SshServer();
    SshServer(const SshServer&) = delete;
    SshServer& operator=(const SshServer&) = delete;

    int Port() const { return port_; }
    std::string User() const;
    std::string KeyFile() const { return dir_.File("user_key"); }
    std::string KnownHosts() const { return dir_.File("known_hosts"); }
    std::string ChangedKnownHosts() const { return dir_.File("known_hosts.changed"); }
    std::string UnknownKnownHosts() const { return dir_.File("known_hosts.unknown"); }
    // A fresh folder the tests may upload into (an absolute path without the leading '/').
    std::string Folder() const;

  private:
    TempDir dir_;
    platform::ProcessHandle process_;
    int port_ = 0;
};

}  // namespace vorlund::test
