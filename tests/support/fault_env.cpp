/*
 * Wraps ForwardingEnv and makes file and process calls fail according to rules added through Add.
 * A rule is a fault kind, a normalised folder (or, for NeverEnding, a program file name) and, for
 * FillUp, a byte budget. Each wrapped call checks its rules before it forwards, then fails with an
 * errc code, writes only part, or forwards unchanged; every injected fault increments faults_.
 * Rules are kept in insertion order behind mutex_. A FillUp budget is used up across calls, so
 * once it reaches zero every later write under that folder fails.
 */
#include "support/fault_env.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/native_access.h"

namespace vorlund::test {
namespace fs = std::filesystem;

namespace {
// Turns the path absolute and lexically normal, then strips trailing slashes so "/a/b/" and "/a/b"
// compare equal; "/" alone is kept, and an error from absolute is ignored.
std::string Normal(const std::string& path) {
    std::error_code ec;
    std::string out = fs::absolute(path, ec).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// True when `path` is `folder` or lies below it.
bool Within(const std::string& path, const std::string& folder) {
    // `folder` was normalised by Add; the '/' check keeps "/tmp/ab" from counting as inside
    // "/tmp/a".
    const std::string p = Normal(path);
    return p == folder || (p.size() > folder.size() && p.compare(0, folder.size(), folder) == 0 &&
                           p[folder.size()] == '/');
}
}  // namespace

void FaultEnv::Add(Fault fault, const std::string& where, std::uint64_t left) {
    std::lock_guard lock(mutex_);
    // A NeverEnding rule is compared with the file name of argv[0], so it is stored as given
    // rather than as a path.
    rules_.push_back({fault, fault == Fault::NeverEnding ? where : Normal(where), left});
}

void FaultEnv::FillUpAfter(const std::string& folder, std::uint64_t bytes) {
    Add(Fault::FillUp, folder, bytes);
}
void FaultEnv::FailWrites(const std::string& folder) { Add(Fault::WriteError, folder); }
void FaultEnv::FailSync(const std::string& folder) { Add(Fault::SyncError, folder); }
void FaultEnv::FailRename(const std::string& folder) { Add(Fault::RenameError, folder); }
void FaultEnv::ShortWrites(const std::string& folder) { Add(Fault::ShortWrite, folder); }
void FaultEnv::FailRemove(const std::string& folder) { Add(Fault::RemoveError, folder); }
void FaultEnv::NeverEnding(const std::string& program) { Add(Fault::NeverEnding, program); }

// Returns the first matching rule in insertion order; callers hold mutex_ while they use the
// pointer.
FaultEnv::Rule* FaultEnv::Find(Fault fault, const std::string& path) {
    for (auto& rule : rules_) {
        if (rule.fault == fault && Within(path, rule.where)) return &rule;
    }
    return nullptr;
}

bool FaultEnv::Covered(Fault fault, const std::string& path) {
    std::lock_guard lock(mutex_);
    return Find(fault, path) != nullptr;
}

// With a budget of 100, a 30-byte write fits and leaves 70; a following 80-byte write gets fits =
// 70, the budget drops to 0 and false is returned. Paths with no FillUp rule always fit whole.
bool FaultEnv::Charge(const std::string& path, std::uint64_t size, std::uint64_t& fits) {
    std::lock_guard lock(mutex_);
    fits = size;
    Rule* rule = Find(Fault::FillUp, path);
    if (!rule) return true;
    if (size <= rule->left) {
        rule->left -= size;
        return true;
    }
    fits = rule->left;
    rule->left = 0;
    return false;
}

std::error_code FaultEnv::Failed(std::errc error) {
    ++faults_;
    return std::make_error_code(error);
}

// Checks run in this order: write error, then full disk, then short write. A short write forwards
// half the bytes (5 bytes become 2) and returns the forwarded status, so the caller sees success.
// If the partial write on a full disk itself fails, that failure is returned instead of
// no_space_on_device.
platform::FileStatus FaultEnv::WriteFile(const std::string& path, std::string_view bytes,
                                         platform::FileOpen how, int mode, bool forceMode) {
    if (Covered(Fault::WriteError, path)) return {Failed(std::errc::io_error), "write"};
    std::uint64_t fits = 0;
    if (!Charge(path, bytes.size(), fits)) {
        // What fits is written, as on a disk that fills up during the write.
        const platform::FileStatus part =
            ForwardingEnv::WriteFile(path, bytes.substr(0, fits), how, mode, forceMode);
        if (!part) return part;
        return {Failed(std::errc::no_space_on_device), "write"};
    }
    if (Covered(Fault::ShortWrite, path)) {
        ++faults_;
        return ForwardingEnv::WriteFile(path, bytes.substr(0, bytes.size() / 2), how, mode,
                                        forceMode);
    }
    return ForwardingEnv::WriteFile(path, bytes, how, mode, forceMode);
}

platform::FileStatus FaultEnv::ReplaceFile(const std::string& path, std::string_view bytes,
                                           int mode, std::string& tempPath) {
    const fs::path target(path);
    // The failed replacement leaves nothing behind, as the system's does.
    tempPath = (target.parent_path() / ("." + target.filename().string() + ".fault")).string();
    if (Covered(Fault::WriteError, path)) return {Failed(std::errc::io_error), "write"};
    std::uint64_t fits = 0;
    // Unlike WriteFile, a replacement that does not fit writes nothing.
    if (!Charge(path, bytes.size(), fits)) return {Failed(std::errc::no_space_on_device), "write"};
    if (Covered(Fault::SyncError, path)) return {Failed(std::errc::io_error), "fsync"};
    if (Covered(Fault::ShortWrite, path)) {
        ++faults_;
        return ForwardingEnv::ReplaceFile(path, bytes.substr(0, bytes.size() / 2), mode, tempPath);
    }
    return ForwardingEnv::ReplaceFile(path, bytes, mode, tempPath);
}

std::error_code FaultEnv::CopyToNewFile(const std::string& source, const std::string& destination,
                                        int mode) {
    if (Covered(Fault::WriteError, destination)) return Failed(std::errc::io_error);
    std::error_code ec;
    const std::uint64_t size = fs::file_size(source, ec);
    // When the source size cannot be read, the copy is forwarded uncharged and reports its own
    // error.
    if (ec) return ForwardingEnv::CopyToNewFile(source, destination, mode);
    std::uint64_t fits = 0;
    // A copy that does not fit is removed again, as the system's is.
    if (!Charge(destination, size, fits)) return Failed(std::errc::no_space_on_device);
    if (Covered(Fault::SyncError, destination)) return Failed(std::errc::io_error);
    if (const std::error_code copied = ForwardingEnv::CopyToNewFile(source, destination, mode))
        return copied;
    if (Covered(Fault::ShortWrite, destination)) {
        ++faults_;
        // A short write is a whole copy cut down to half the source size afterwards.
        return ForwardingEnv::TruncateFile(destination, size / 2);
    }
    return {};
}

std::error_code FaultEnv::SyncPath(const std::string& path) {
    if (Covered(Fault::SyncError, path)) return Failed(std::errc::io_error);
    return ForwardingEnv::SyncPath(path);
}

std::error_code FaultEnv::RenameFile(const std::string& from, const std::string& to) {
    if (Covered(Fault::RenameError, to)) return Failed(std::errc::io_error);
    return ForwardingEnv::RenameFile(from, to);
}

std::error_code FaultEnv::RemoveFile(const std::string& path) {
    if (Covered(Fault::RemoveError, path)) return Failed(std::errc::io_error);
    return ForwardingEnv::RemoveFile(path);
}

// The file is created as usual first. Only when a FillUp rule covers the path and its budget is
// already zero is the handle returned swapped for one on /dev/full, where writes fail for lack of
// space.
platform::Result<platform::HeldFile> FaultEnv::CreateHeldFile(const std::string& path, int mode) {
    platform::Result<platform::HeldFile> made = ForwardingEnv::CreateHeldFile(path, mode);
    if (!made) return made;
    {
        std::lock_guard lock(mutex_);
        const Rule* rule = Find(Fault::FillUp, path);
        if (!rule || rule->left > 0) return made;
    }
    // The file is made where it was asked for; what is written to it goes to the full device.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) return platform::ErrnoCode(errno);
    // Above the descriptors a child is given, as the system's own held files are.
    const int high = ::fcntl(full, F_DUPFD_CLOEXEC, 10);
    ::close(full);
    if (high < 0) return platform::ErrnoCode(errno);
    platform::HeldFile device;
    platform::NativeAccess::SetFd(device, high);
    ++faults_;
    return device;
}

platform::Result<std::uint64_t> FaultEnv::FreeSpace(const std::string& folder) {
    {
        std::lock_guard lock(mutex_);
        // A covered folder reports the rule's remaining budget as its free space.
        if (const Rule* rule = Find(Fault::FillUp, folder)) return rule->left;
    }
    return ForwardingEnv::FreeSpace(folder);
}

// A program whose argv[0] file name matches a NeverEnding rule exactly is started as "sleep
// infinity" with the rest of its spec kept, so it never exits by itself.
platform::ProcessHandle FaultEnv::StartProcess(const platform::ProcessSpec& launch) {
    if (!launch.argv.empty()) {
        const std::string name = fs::path(launch.argv[0]).filename().string();
        bool never = false;
        {
            std::lock_guard lock(mutex_);
            for (const auto& rule : rules_)
                never |= rule.fault == Fault::NeverEnding && rule.where == name;
        }
        if (never) {
            ++faults_;
            platform::ProcessSpec endless = launch;
            endless.argv = {"sleep", "infinity"};
            return ForwardingEnv::StartProcess(endless);
        }
    }
    return ForwardingEnv::StartProcess(launch);
}

}  // namespace vorlund::test
