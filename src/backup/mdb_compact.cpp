#include "backup/mdb_compact.h"

#include <filesystem>
#include <system_error>

#include "backup/mdb_files.h"
#include "platform/path_text.h"
#include "platform/platform.h"
#include "util/path_helpers.h"
#include "util/run_error.h"

namespace vorlund {
namespace fs = std::filesystem;

namespace {

constexpr int kBackupFileMode = 0600;

RunError InUse(const std::string& source, const std::string& why) {
    return RunError(kErrFileAlreadyInUse,
                    "Could not use '" + source + "'; file already in use (" + why + ").");
}

// Throws when the database itself or a lock file beside it is held by another program.
void RefuseWhenHeld(platform::Env& env, const std::string& source) {
    const platform::Result<bool> held = env.FileLockedByOther(source, /*followLink=*/true);
    if (!held) throw RunErrorFromCode(held.error(), "open " + source);
    if (held.value()) throw InUse(source, "another program holds a lock on it");
    for (const auto& lock : LockFilesBeside(source)) {
        const platform::Result<bool> lockHeld = env.FileLockedByOther(lock, /*followLink=*/false);
        if (lockHeld && lockHeld.value()) {
            throw InUse(source, "another program holds its lock file " + lock);
        }
    }
}

struct FileState {
    std::uintmax_t size = 0;
    fs::file_time_type modified;
    bool operator==(const FileState&) const = default;
};

FileState StateOf(const std::string& path) {
    std::error_code ec;
    FileState state;
    state.size = fs::file_size(platform::FsPath(path), ec);
    if (!ec) state.modified = fs::last_write_time(platform::FsPath(path), ec);
    if (ec) throw RunErrorFromErrno(ec.value(), "stat " + path);
    return state;
}

}  // namespace

void ReadWhileNotHeld(platform::Env& env, const std::string& source,
                      const std::function<void()>& read) {
    RefuseWhenHeld(env, source);
    const FileState before = StateOf(source);
    read();
    // A program may have opened the database while it was being read.
    RefuseWhenHeld(env, source);
    if (!(StateOf(source) == before)) throw InUse(source, "it changed while it was read");
}

void CheckedCopyCompactor::Compact(const std::string& source, const std::string& destination) {
    if (!FileExists(source)) throw RunError(kErrFileNotFound, "File not found: " + source);
    if (!HasJetSignature(source)) {
        throw RunError(kErrUnrecognizedDbFormat, "Unrecognized database format '" + source + "'.");
    }
    bool copied = false;
    try {
        ReadWhileNotHeld(env_, source, [&] {
            if (const std::error_code err =
                    env_.CopyToNewFile(source, destination, kBackupFileMode))
                throw RunErrorFromCode(err, "copy " + source + " to " + destination);
            copied = true;
        });
    } catch (...) {
        // Only a copy made here is removed: a file that stood in the way is not ours.
        if (copied) {
            std::error_code ec;
            fs::remove(platform::FsPath(destination), ec);
        }
        throw;
    }
}

bool LockFileExists(const std::string& lockPath) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(platform::FsPath(lockPath), ec));
}

LockFileClearing ClearStaleLockFile(platform::Env& env, const std::string& lockPath) {
    if (!LockFileExists(lockPath)) return LockFileClearing::Absent;
    // A lock file that is a link is never opened, only removed: the file it points to is
    // someone else's.
    if (const platform::Result<bool> held = env.FileLockedByOther(lockPath, /*followLink=*/false);
        held && held.value()) {
        return LockFileClearing::InUse;
    }
    std::error_code ec;
    if (fs::remove(platform::FsPath(lockPath), ec) && !ec) return LockFileClearing::Deleted;
    return !env.OverwriteFirstByte(lockPath, '\x04') ? LockFileClearing::Overwritten
                                                     : LockFileClearing::Failed;
}

}  // namespace vorlund
