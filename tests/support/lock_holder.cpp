#include "support/lock_holder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace vorlund::test {

namespace {
bool TakeLock(int fd, HeldLock kind) {
    switch (kind) {
        case HeldLock::FlockExclusive:
            return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        case HeldLock::FlockShared:
            return ::flock(fd, LOCK_SH | LOCK_NB) == 0;
        case HeldLock::PosixWrite:
        case HeldLock::PosixRead: {
            struct flock lock {};
            lock.l_type = kind == HeldLock::PosixWrite ? F_WRLCK : F_RDLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = 0;
            lock.l_len = kind == HeldLock::PosixWrite ? 0 : 1;
            return ::fcntl(fd, F_SETLK, &lock) == 0;
        }
    }
    return false;
}
}  // namespace

LockHolderProcess::LockHolderProcess(const std::string& path, HeldLock kind) {
    int ready[2], release[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe failed");
    if (::pipe(release) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        int fd = ::open(path.c_str(), O_RDWR);
        char answer = fd >= 0 && TakeLock(fd, kind) ? '1' : '0';
        (void)!::write(ready[1], &answer, 1);
        char ignored;
        while (::read(release[0], &ignored, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    releaseFd_ = release[1];
    char answer = '0';
    const bool told = ::read(ready[0], &answer, 1) == 1;
    ::close(ready[0]);
    if (!told || answer != '1') {
        this->~LockHolderProcess();
        throw std::runtime_error("the child process could not lock " + path);
    }
}

LockHolderProcess::~LockHolderProcess() {
    if (releaseFd_ >= 0) ::close(releaseFd_);
    releaseFd_ = -1;
    if (pid_ > 0) {
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

int RunInChildAsOtherUser(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        constexpr uid_t kNobody = 65534;
        if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(255);
        ::_exit(body() & 0xff);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace vorlund::test
