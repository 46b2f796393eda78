// What the opaque handles of platform.h hold: a descriptor and a process id on a POSIX system, a
// Windows handle and a process id on Windows. Only the native implementations and environments
// built on them (the tests' fault-injecting one) look inside the handles.
#pragma once

#include <cstdint>

#include "platform/platform.h"

#ifdef _WIN32
namespace vorlund::platform {

struct NativeAccess {
    static void* Handle(const InstanceLock& lock) { return reinterpret_cast<void*>(lock.native_); }
    static void SetHandle(InstanceLock& lock, void* handle) {
        lock.native_ = reinterpret_cast<std::intptr_t>(handle);
    }
    static void* Handle(const HeldFile& file) { return reinterpret_cast<void*>(file.native_); }
    static void SetHandle(HeldFile& file, void* handle) {
        file.native_ = reinterpret_cast<std::intptr_t>(handle);
    }
    static std::uint32_t Pid(const ProcessHandle& process) {
        return static_cast<std::uint32_t>(process.native_);
    }
    static ProcessHandle Started(std::uint32_t pid) {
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
#else
#include <sys/types.h>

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
#endif
