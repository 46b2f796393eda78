// What the opaque handles of platform.h hold on a POSIX system: a descriptor, a process id.
// Only the POSIX environment and environments built on it (the tests' fault-injecting one) look
// inside the handles.
#pragma once

#include <sys/types.h>

#include "platform/platform.h"

namespace vorlund::platform {

struct NativeAccess {
    static int Fd(const InstanceLock& lock) { return static_cast<int>(lock.native_); }
    static void SetFd(InstanceLock& lock, int fd) { lock.native_ = fd; }
    static int Fd(const HeldFile& file) { return static_cast<int>(file.native_); }
    static void SetFd(HeldFile& file, int fd) { file.native_ = fd; }
    static pid_t Pid(const ProcessHandle& process) { return static_cast<pid_t>(process.native_); }
    static ProcessHandle Started(pid_t pid) {
        ProcessHandle process;
        process.native_ = pid;
        return process;
    }
    static ProcessHandle Failed(int error) {
        ProcessHandle process;
        process.startError_ = error;
        return process;
    }
};

}  // namespace vorlund::platform
