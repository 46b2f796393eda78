// A system environment that fails chosen calls, so that a backup can meet a full disk, a
// failing disk, a flush or a rename that does not happen, a file system that loses bytes, or a
// program that never ends, as an ordinary user and without mounting anything. Every call it
// does not fail goes to the real system.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/env.h"

namespace vorlund::test {

class FaultEnv : public platform::ForwardingEnv {
  public:
    explicit FaultEnv(platform::Env& target = platform::DefaultEnv())
        : platform::ForwardingEnv(target) {}

    // Files in `folder` (or below it) take `bytes` more bytes: the write that goes past them keeps
    // what fits and fails with ENOSPC, as a full disk does, and so does every write after it;
    // the free space reported there is what is left. A program handed a new file there
    // (CreateHeldFile) once nothing is left writes into the system's full device (/dev/full),
    // whose every write fails with ENOSPC; what a program writes is not counted.
    void FillUpAfter(const std::string& folder, std::uint64_t bytes);
    // Every write into a file in `folder` fails with EIO, nothing written.
    void FailWrites(const std::string& folder);
    // Flushing a file in `folder`, or the folder itself, to disk fails with EIO.
    void FailSync(const std::string& folder);
    // Renaming a file (RenameFile) to a name in `folder` fails with EIO. A whole-file
    // replacement (ReplaceFile) still goes through, so that the failure meets the caller's own
    // rename, after whatever it noted before it.
    void FailRename(const std::string& folder);
    // Files written or copied in `folder` keep only the first half of what they were given
    // while the call reports success: a file system that loses what a short write left out.
    void ShortWrites(const std::string& folder);
    // Deleting a file (RemoveFile) in `folder` fails with EIO, the file staying.
    void FailRemove(const std::string& folder);
    // A program whose file name is `program` is started as one that never ends (`sleep
    // infinity`, with everything else of its launch kept).
    void NeverEnding(const std::string& program);

    // How many calls were failed or changed so far.
    int Faults() const { return faults_; }

    platform::FileStatus WriteFile(const std::string& path, std::string_view bytes,
                                   platform::FileOpen how, int mode, bool forceMode) override;
    platform::FileStatus ReplaceFile(const std::string& path, std::string_view bytes, int mode,
                                     std::string& tempPath) override;
    std::error_code CopyToNewFile(const std::string& source, const std::string& destination,
                                  int mode) override;
    std::error_code SyncPath(const std::string& path) override;
    std::error_code RenameFile(const std::string& from, const std::string& to) override;
    std::error_code RemoveFile(const std::string& path) override;
    platform::Result<platform::HeldFile> CreateHeldFile(const std::string& path, int mode) override;
    platform::Result<std::uint64_t> FreeSpace(const std::string& folder) override;
    platform::ProcessHandle StartProcess(const platform::ProcessSpec& launch) override;

  private:
    enum class Fault {
        FillUp,
        WriteError,
        SyncError,
        RenameError,
        RemoveError,
        ShortWrite,
        NeverEnding
    };
    struct Rule {
        Fault fault;
        std::string where;       // a folder, or a program's file name
        std::uint64_t left = 0;  // FillUp: the bytes the folder still takes
    };
    void Add(Fault fault, const std::string& where, std::uint64_t left = 0);
    // The rule of `fault` that covers `path`, or null. Called with mutex_ held.
    Rule* Find(Fault fault, const std::string& path);
    // What a write of `size` bytes into `path` may put there before the disk is full: all of
    // it (and true), or the part that fits (and false, the folder then full). Charges it.
    bool Charge(const std::string& path, std::uint64_t size, std::uint64_t& fits);
    bool Covered(Fault fault, const std::string& path);
    std::error_code Failed(std::errc error);

    std::mutex mutex_;
    std::vector<Rule> rules_;
    std::atomic<int> faults_{0};
};

}  // namespace vorlund::test
