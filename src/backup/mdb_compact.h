// Compacting an Access database before it is backed up, and clearing a stale lock file.
//
// The engine relies on one operation: compact the database file into a new file, leaving the
// source as it is, and fail while another program holds the source open. A Jet engine does
// this for real, and its result then replaces the live file. Without one (this system), the
// operation becomes a checked copy: the same refusals, the same new file, but the bytes are
// the source's own and the live file stays in place.
#pragma once

#include <functional>
#include <string>

#include "platform/env.h"

namespace vorlund {

// Error numbers of the database engine that the compaction reports.
inline constexpr int kErrFileAlreadyInUse = 3045;      // "Could not use ...; file already in use."
inline constexpr int kErrUnrecognizedDbFormat = 3343;  // "Unrecognized database format ..."

class MdbCompactor {
  public:
    virtual ~MdbCompactor() = default;
    // Compacts the database file `source` into the new file `destination`, leaving `source`
    // unchanged. Throws RunError when that fails, for instance while another program holds
    // `source` open or when `destination` already exists.
    virtual void Compact(const std::string& source, const std::string& destination) = 0;
    // True when `destination` is a compacted database that is to take the live file's place
    // (the engine then renames source → source + ".bak" and destination → source). False when
    // the live file must stay where it is: `destination` is then only a copy for the backup.
    virtual bool ReplacesLiveFile() const = 0;
};

// Runs `read` on the database file `source` while no other program holds it: refused (3045)
// when an advisory lock on the file, or a lock file beside it that another program keeps
// locked, is there before the read or after it, or when the file changed (size, modification
// time) meanwhile. Errors of `read` pass through.
void ReadWhileNotHeld(platform::Env& env, const std::string& source,
                      const std::function<void()>& read);

// The compaction of a system without a Jet engine: it checks and copies, it does not compact.
// Compact refuses a source that is missing (53), that lacks the Jet/ACE signature (3343), or
// that another program holds: an advisory lock (flock or fcntl) on the file itself, or a lock
// file beside it (".ldb"/".laccdb", LockFilesBeside) that another program keeps locked (3045).
// Then it copies the bytes into `destination` (created exclusively, owner-only, flushed) and
// checks that the source was neither locked nor changed (size, modification time) meanwhile;
// when it was, the copy is removed and the error is 3045. A lock file nobody holds is stale
// and does not count.
// The locks are asked for and the copy made through `env`, which has to outlive the object.
class CheckedCopyCompactor final : public MdbCompactor {
  public:
    explicit CheckedCopyCompactor(platform::Env& env) : env_(env) {}
    void Compact(const std::string& source, const std::string& destination) override;
    bool ReplacesLiveFile() const override { return false; }

  private:
    platform::Env& env_;
};

// What ClearStaleLockFile did.
enum class LockFileClearing {
    Absent,       // there was no lock file
    Deleted,      // the stale lock file is gone
    Overwritten,  // it could not be deleted; its first byte is now 4, the rest is unchanged
    InUse,        // another program holds it locked: it is left alone
    Failed,       // it could be neither deleted nor written
};

// True when `lockPath` names an existing file (no error is raised for unreadable folders).
bool LockFileExists(const std::string& lockPath);

// Clears a stale lock file: deletes it; when the deletion fails, opens it for binary writing
// and writes the single byte 4 at its start, leaving the rest of it as it was. A lock file that
// is a symbolic link is never opened or written through (Failed when it cannot be deleted). A lock
// file that another program holds locked is not stale: a Windows system refuses to delete it while
// it is open, this one would not, so it is left alone here. Raises no error.
LockFileClearing ClearStaleLockFile(platform::Env& env, const std::string& lockPath);

}  // namespace vorlund
