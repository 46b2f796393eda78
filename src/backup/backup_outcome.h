// What a backup engine reports for one entry of the backup list. The scheduler, the command
// line's exit status and the window take an entry's result from here, never from the run log.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "shell_base/job_context.h"

namespace vorlund {

enum class BackupResult {
    Done,      // a new backup file was written, verified and put in place
    Failed,    // no new backup: `reason` says why
    NoEngine,  // no engine takes the entry's type
};

// One copy of a backup sent off the host: where it went (the object's address, never with a
// secret), the size and SHA-256 of the bytes sent, and whether it counted.
struct OffsiteCopy {
    std::string url;
    std::uintmax_t size = 0;
    std::string sha256;
    bool verified = false;
    std::string target{};  // the target as "OffsiteTarget" names it (the metrics' label)
};

struct BackupOutcome {
    BackupOutcome() = default;
    BackupOutcome(std::string entryType, std::string entryName,
                  BackupResult entryResult = BackupResult::Failed, bool engineAnswer = false)
        : type(std::move(entryType)),
          name(std::move(entryName)),
          result(entryResult),
          engineResult(engineAnswer) {}

    std::string type;
    std::string name;
    BackupResult result = BackupResult::Failed;
    // The engine's own answer (true once its attempt ran to the end, whatever came of it);
    // kept for callers that go by it.
    bool engineResult = false;
    std::string file;         // the backup file in the day folder, or where a dump was kept
    std::uintmax_t size = 0;  // bytes of `file`
    std::string sha256;       // of `file`, once it has been put in place as a backup
    std::string reason;       // short text, on failure
    bool secondCopyFailed = false;
    bool manifestFailed = false;  // in place, but its folder's manifest could not be written
    bool offsiteFailed = false;   // in place, but a copy off the host failed
    std::vector<OffsiteCopy> offsiteCopies;  // one per target tried
    bool notRecorded = false;  // its run record could not be written (set by the scheduler)
    long long seconds = 0;     // how long the entry took, set by the scheduler
    // Set while the entry's last step still runs (the verification of its archive, started by
    // a request that allowed it): calling it waits for that step and gives the final outcome.
    std::function<BackupOutcome()> finish;

    bool Done() const { return result == BackupResult::Done; }
    // Done, and every finishing step with it: the run passes only with these.
    bool Complete() const {
        return Done() && !secondCopyFailed && !manifestFailed && !offsiteFailed;
    }
};

// What an engine is handed for one entry: the password is already clear.
struct BackupRequest {
    std::string type;
    std::string name;
    std::string login;
    std::string password;
    // The engine may return before its last step has ended (BackupOutcome::finish), so that
    // the caller can start the next entry meanwhile.
    bool mayDefer = false;
};

using BackupEngine = std::function<BackupOutcome(const JobContext&, const BackupRequest&)>;

// The result word of a summary line ("done", "failed", "no engine").
inline const char* ResultWord(BackupResult result) {
    switch (result) {
        case BackupResult::Done:
            return "done";
        case BackupResult::NoEngine:
            return "no engine";
        default:
            return "failed";
    }
}

}  // namespace vorlund
