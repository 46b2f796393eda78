// The last steps every engine shares before a backup counts: a new file is written under a
// temporary name in its destination folder, verified, and only then takes its final name, the
// previous file moving to its "_OLD" name at that moment. A failed or unverified run therefore
// leaves both earlier generations as they were. Copies to the second folder go the same way.
#pragma once

#include <cstdint>
#include <string>

namespace vorlund {

// Backup files and folders are private whatever the umask: owner-only, or readable by the
// group of the setting "BackupGroup". Throws RunError.
void MakeBackupPrivate(const std::string& path, bool folder, const std::string& group);

// Creates the empty temporary file a backup program then writes into: created exclusively (a
// link planted under the name is never followed), private from the first byte. An old file of
// that name is removed first. Throws RunError.
void CreatePrivateFile(const std::string& path, const std::string& group);

// The temporary name a new backup file has beside its final name until it is verified.
std::string TemporaryName(const std::string& finalPath);

// Size and SHA-256 of a file (hexadecimal). Throws RunError when it cannot be read.
struct FileDigest {
    std::uintmax_t size = 0;
    std::string sha256;
};
FileDigest DigestOf(const std::string& path);

// Puts a verified new backup in place: the file at `finalPath`, when there is one, becomes
// `oldPath` (replacing the one there), then `tempPath` becomes `finalPath`, and the folder is
// flushed to disk; the folder's manifest (MANIFEST.sha256) then gets the new file's hash, the
// previous file's entry moving to the old name. Throws RunError (the step and the paths in its
// text); when the new file cannot take its name, the previous file gets its name back. The
// manifest is readable by `group` too when one is given, as the backups are. Returns the size
// and SHA-256 of the file now at `finalPath`.
FileDigest PromoteBackup(const std::string& tempPath, const std::string& finalPath,
                         const std::string& oldPath, const std::string& group = {});

// Copies `source` to `target` through a temporary name beside `target` (created exclusively,
// owner-only, flushed), compares size and SHA-256 with `expected` (the source's), and renames
// it over `target`. Throws RunError; the temporary copy is removed on failure and `target` is
// then untouched.
void CopyVerified(const std::string& source, const std::string& target, const FileDigest& expected,
                  const std::string& group = {});

}  // namespace vorlund
