// Another process holding an advisory lock on a file, for tests of the checks that refuse a
// file in use. The child process takes the lock, reports it, and holds it until the object is
// destroyed; nothing waits on a clock.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace vorlund::test {

enum class HeldLock {
    FlockExclusive,  // flock(LOCK_EX)
    FlockShared,     // flock(LOCK_SH)
    PosixWrite,      // fcntl(F_SETLK) write lock on the whole file (per process)
    PosixRead,       // fcntl(F_SETLK) read lock on the first byte
};

class LockHolderProcess {
  public:
    // Forks a child that opens `path` and takes the lock. Throws std::runtime_error when the
    // child could not take it. Holders must be destroyed in the reverse order of their making
    // (each later child shares the earlier ones' release pipes).
    LockHolderProcess(const std::string& path, HeldLock kind);
    ~LockHolderProcess();
    LockHolderProcess(const LockHolderProcess&) = delete;
    LockHolderProcess& operator=(const LockHolderProcess&) = delete;

  private:
    pid_t pid_ = -1;
    int releaseFd_ = -1;
};

// Runs `body` in a forked child, as the user "nobody" when the tests run as root, and returns
// its result (0..255) as the child's exit code; -1 when the child died otherwise.
int RunInChildAsOtherUser(const std::function<int()>& body);

}  // namespace vorlund::test
