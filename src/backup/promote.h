// The last steps every engine shares before a backup counts: a new file is written under a
// temporary name in its destination folder, verified, and only then takes its final name, the
// previous file moving to its "_OLD" name at that moment. A failed or unverified run therefore
// leaves both earlier generations as they were. Copies to the second folder go the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "backup/backup_dir.h"
#include "backup/backup_outcome.h"
#include "platform/env.h"
#include "platform/platform.h"
#include "util/clock.h"
#include "util/run_error.h"

namespace vorlund {

// Backup files and folders are private whatever the umask: owner-only, or readable by the
// group of the setting "BackupGroup". A group the system does not know gives owner-only modes
// (the folder check reports it). Throws RunError.
void MakeBackupPrivate(platform::Env& env, const std::string& path, bool folder,
                       const std::string& group);

// Creates the empty temporary file a backup program then writes into: created exclusively (a
// link planted under the name is never followed), private from the first byte. An old file of
// that name is removed first. Returns the file held open for writing: the backup program is
// handed this very file (ProcessSpec::inheritFile), never its name, which someone could have
// swapped meanwhile. Throws RunError.
[[nodiscard]] platform::HeldFile CreatePrivateFile(platform::Env& env, const std::string& path,
                                                   const std::string& group);

// The temporary name a new backup file has beside its final name until it is verified.
[[nodiscard]] std::string TemporaryName(const std::string& finalPath);

// Size and SHA-256 of a file (hexadecimal). Throws RunError when it cannot be read.
struct FileDigest {
    std::uintmax_t size = 0;
    std::string sha256;
};
[[nodiscard]] FileDigest DigestOf(const std::string& path);

// The files are in place but the folder's manifest could not be written; the next promotion
// in the folder (or --verify) brings it in line with the files.
class ManifestNotWritten : public RunError {
  public:
    explicit ManifestNotWritten(const RunError& cause) : RunError(cause) {}
};

// Puts a verified new backup in place: the file at `finalPath`, when there is one, becomes
// `oldPath` (replacing the one there), then `tempPath` becomes `finalPath`, and the folder is
// flushed to disk; the folder's manifest (MANIFEST.sha256) then gets the new file's hash, the
// previous file's entry moving to the old name. An empty `oldPath` replaces the file at
// `finalPath` and leaves the previous generation and its entry as they are. The two names are noted
// in the folder's promotion journal before the renames, so that a crash at any point leaves a
// manifest the next promotion repairs from the files. Throws RunError (the step and the paths in
// its text); when the new file cannot take its name, the previous file gets its name back. Throws
// ManifestNotWritten when only the manifest failed. The manifest is readable by `group` too
// when one is given, as the backups are. `flushed`: the new file's digest when it has been read
// and flushed to disk already (FinishPreparation). Returns the size and SHA-256 of the file now
// at `finalPath`.
FileDigest PromoteBackup(platform::Env& env, const std::string& tempPath,
                         const std::string& finalPath, const std::string& oldPath,
                         const std::string& group = {},
                         const std::optional<FileDigest>& flushed = std::nullopt);

// Copies `source` to `target` through a temporary name beside `target` (created exclusively,
// owner-only, flushed), compares size and SHA-256 with `expected` (the source's), and renames
// it over `target`. Throws RunError; the temporary copy is removed on failure and `target` is
// then untouched.
void CopyVerified(platform::Env& env, const std::string& source, const std::string& target,
                  const FileDigest& expected, const std::string& group = {});

// The part of the finishing step that may run while a new backup is still being verified, on
// threads of its own: the new file's digest and its flush to disk, and the second folder's copy
// under a name of its own beside its target (PreparedCopyName), checked against the file.
// Nothing of it makes the backup count: FinishBackup puts the copy in place only after the
// promotion, and a preparation that goes without that (a failed verification, a stop, a failed
// promotion) removes its copy, so the target keeps its last good one.
class FinishPreparation {
  public:
    // Starts the work. An empty `secondTarget`: no copy.
    FinishPreparation(platform::Env& env, std::string tempFile, std::string secondTarget,
                      std::string group);
    // Waits for the work; a copy that was not put in place goes.
    ~FinishPreparation();
    FinishPreparation(const FinishPreparation&) = delete;
    FinishPreparation& operator=(const FinishPreparation&) = delete;

    // Waits for the new file's size and SHA-256, read and flushed. Throws RunError.
    FileDigest NewFileDigest();
    // Waits for the copy, compares it with `expected` (the promoted file's, named `source` in
    // a message) and renames it over the target. Throws RunError; the copy is then gone and
    // the target as it was.
    void PlaceSecondCopy(const std::string& source, const FileDigest& expected);
    // Where the copy goes; empty: no copy.
    const std::string& SecondTarget() const { return secondTarget_; }

  private:
    platform::Env& env_;
    std::string secondTarget_;
    std::future<FileDigest> digest_;
    std::future<FileDigest> copy_;  // the copy's own digest
    bool placed_ = false;
};

// Where FinishPreparation makes the copy bound for `target`: a name of its own, so that a
// copy to the same target made meanwhile by CopyVerified (another engine's entry of the same
// name) never meets it.
[[nodiscard]] std::string PreparedCopyName(const std::string& target);

inline constexpr const char* kMsgManifestNotWritten = "無法寫入備份檔的摘要清單:";

// The finishing steps whose failure leaves the backup in place.
enum class FinishStep { Manifest, SecondCopy };

// True when a new backup must replace the current file instead of rotating it: the current
// file was written today (by the clock `now`) and an "_OLD" generation from another day is
// there, which rotating would push out. A day's second run (a second --run-now, the window's
// run button, a clock set back) thus never loses the week-old generation; a second run with
// no older generation keeps the day's first as "_OLD".
[[nodiscard]] bool KeepsPreviousGeneration(const BackupFileNames& names, const LocalTime& now);

// Where an entry's backup is copied in the second folder ("BackupPath2", trimmed) and the name
// its run-log line carries. A database's copy keeps the name the dump has always had there
// (its file name base + ".BAK"); an Access file's copy has the backup file's own name, goes only
// while the database file is still there, and its line names the copy instead of the file. An
// empty target: no copy (no second folder set).
struct SecondCopyPlan {
    std::string target;
    std::string logName;
};
[[nodiscard]] SecondCopyPlan SecondCopyOf(const JobParams& params, const std::string& type,
                                          const std::string& entryName,
                                          const BackupFileNames& names);

// Starts the part of an entry's finishing step that may run while its new backup `tempFile` is
// still being verified (FinishPreparation), with the entry's second-folder copy and the backup
// permissions of the job.
[[nodiscard]] std::unique_ptr<FinishPreparation> PrepareFinish(const JobContext& ctx,
                                                               const std::string& type,
                                                               const std::string& entryName,
                                                               const std::string& tempFile,
                                                               const BackupFileNames& names);

// What the finishing step needs from an engine whose new backup has been verified.
struct FinishRequest {
    std::string tempFile;   // the new backup's temporary name beside its final name
    BackupFileNames names;  // its final name and its "_OLD" generation
    // The verified backup when the engine's program wrote it outside the day folder (a database
    // server's own folder): the finishing step copies it to `tempFile`, checked, and removes
    // that copy again when it cannot be put in place. The file itself stays for the engine.
    // Empty: the backup is at `tempFile` already.
    std::string outsideFile;
    // The engine's run-log line, and its error-log entry for a failed step (`path`: the
    // manifest or the second folder's copy).
    std::function<void(const std::string& msg)> log;
    std::function<void(FinishStep step, const std::string& path, const RunError& error)> errLog;
    // The digest and the second folder's copy, when the engine started them beforehand for
    // this file (PrepareFinish).
    FinishPreparation* prepared = nullptr;
    // A copy that did not reach the second folder makes the engine's own answer false.
    bool secondCopyFailsEngine = false;
};

// The steps every engine ends with, for the entry of `outcome` (its type and name): the new file
// (brought in from `outsideFile` first, when given) gets the backup permissions ("BackupGroup"),
// is promoted (the previous file becoming "_OLD" unless KeepsPreviousGeneration says to
// replace it, the manifest following), "備份完成" is logged and the outcome is Done with the
// file, size and digest; then the second folder (SecondCopyOf) gets its checked copy
// ("備份到第二個資料夾"). Throws RunError when the backup could not be put in place (both
// generations stay as they were, the new file under its temporary name unless the step made
// that copy itself). A manifest or second-folder failure leaves the backup in place and marks
// the outcome (manifestFailed with a "重要訊息" row, secondCopyFailed), both logged through
// errLog.
void FinishBackup(const JobContext& ctx, const FinishRequest& request, BackupOutcome& outcome);

}  // namespace vorlund
