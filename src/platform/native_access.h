// What the opaque handles of platform.h hold: a descriptor and a process id on a POSIX system, a
// Windows handle and a process id on Windows. Only the native implementations and environments
// built on them (the tests' fault-injecting one) look inside the handles.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/platform.h"

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace vorlund::platform {

struct NativeAccess {
#ifdef _WIN32
    using ProcessId = std::uint32_t;

    static void* Handle(const InstanceLock& lock) { return reinterpret_cast<void*>(lock.native_); }
    static void SetHandle(InstanceLock& lock, void* handle) {
        lock.native_ = reinterpret_cast<std::intptr_t>(handle);
    }
    static void* Handle(const HeldFile& file) { return reinterpret_cast<void*>(file.native_); }
    static void SetHandle(HeldFile& file, void* handle) {
        file.native_ = reinterpret_cast<std::intptr_t>(handle);
    }
#else
    using ProcessId = pid_t;

    static int Fd(const InstanceLock& lock) { return static_cast<int>(lock.native_); }
    static void SetFd(InstanceLock& lock, int fd) { lock.native_ = fd; }
    static int Fd(const HeldFile& file) { return static_cast<int>(file.native_); }
    static void SetFd(HeldFile& file, int fd) { file.native_ = fd; }
#endif

    static ProcessId Pid(const ProcessHandle& process) {
        return static_cast<ProcessId>(process.native_);
    }
    static ProcessHandle Started(ProcessId pid) {
        ProcessHandle process;
        process.native_ = pid;
        return process;
    }
    static ProcessHandle Failed(int error) {
        ProcessHandle process;
        process.startError_ = error;
        return process;
    }

    // The end of what an InstanceLock or a HeldFile holds: `close` (the system's own call,
    // given the descriptor or handle) when it holds one, and nothing held afterwards.
    template <class Owner, class Close>
    static void Release(Owner& owner, Close close) {
        if (owner.Held()) close(owner.native_);
        owner.native_ = Owner::kNone;
    }
    // Their move-assignment: what `owner` held ends (Release), then it takes what `from` held.
    template <class Owner, class Close>
    static void MoveInto(Owner& owner, Owner& from, Close close) {
        if (&owner == &from) return;
        Release(owner, close);
        owner.native_ = std::exchange(from.native_, Owner::kNone);
    }
};

}  // namespace vorlund::platform
