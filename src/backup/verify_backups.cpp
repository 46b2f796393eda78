/*
 * Checks the backups already in the seven day folders. For each folder it first repairs and reads
 * the manifest, then lists the backup files. It compares each file's SHA-256 with its manifest
 * entry and then runs an engine check chosen by the file's extension. Every verdict goes through
 * one reporting lambda that counts files and failures and prints a tab-separated line. Manifest
 * entries without a file are reported as failures at the end of each folder, and a folder whose
 * manifest cannot be repaired or read counts as one failure and is skipped.
 */
#include "backup/verify_backups.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

#include "backup/backup_dir.h"
#include "backup/manifest.h"
#include "backup/mdb_verify.h"
#include "backup/pg_restore.h"
#include "platform/path_text.h"
#include "platform/platform.h"
#include "util/path_helpers.h"
#include "util/process.h"
#include "util/sha256.h"

namespace vorlund {
namespace fs = std::filesystem;

namespace {
std::string LowerExtension(const fs::path& file) {
    std::string ext = platform::PathString(file.extension());
    // Lower-cased so that ".BAK" and ".bak" choose the same check; the cast to unsigned char keeps
    // tolower defined for bytes above 127.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// Files of a day folder that are not backups: the manifest, the write test, and the
// temporary names of unfinished or unverified runs.
bool IsBackupFile(const fs::path& file) {
    const std::string name = platform::PathString(file.filename());
    if (name == kManifestFile || IsWriteProbeName(name)) return false;
    // A ".tmp" name in any letter case is never treated as a backup.
    return LowerExtension(file) != ".tmp";
}

// The engine's check of one file; empty when it passes. `checked` says what was done.
std::string EngineCheck(platform::Env& env, const JobParams& params, const fs::path& file,
                        const std::string& sha256, std::uintmax_t size, std::string& checked) {
    const std::string ext = LowerExtension(file);
    // A PostgreSQL archive passes only when pg_restore can read it and exits with code 0; any
    // other code becomes the problem text.
    if (ext == ".backup") {
        checked = "SHA-256, pg_restore read the archive";
        platform::ProcessSpec read;
        read.argv = ReadArchiveArgv(params.pgDumpPath, platform::PathString(file));
        // Both output streams are discarded, because only the exit code is used.
        read.stdoutFile = platform::NullDevice();
        read.stderrFile = platform::NullDevice();
        const long code = ShellAndWait(env, read);
        return code == 0 ? std::string() : "pg_restore exit code " + std::to_string(code);
    }
    if (ext == ".mdb" || ext == ".accdb") {
        checked = "SHA-256, the Access file opens and lists its tables";
        try {
            // VerifyAccessCopy reports a failure by throwing; the exception's message becomes the
            // problem text.
            VerifyAccessCopy(platform::PathString(file), sha256, size);
        } catch (const std::exception& e) {
            return std::string("Access check: ") + e.what();
        }
        return {};
    }
    // For ".bak" only the digest comparison the caller has already done applies.
    if (ext == ".bak") {
        checked = "SHA-256 only (a SQL Server backup is checked by the server when it is made)";
        return {};
    }
    checked = "SHA-256 only";
    return {};
}
}  // namespace

std::string VerifyFolder(const JobParams& params) {
    // A setting that is empty or only blanks falls back to the default folder.
    const std::string configured = TrimText(params.backupFolder);
    return configured.empty() ? DefaultBackupFolder(params) : configured;
}

int VerifyBackups(platform::Env& env, const JobParams& params, const std::string& backupFolder,
                  std::ostream& out) {
    int failures = 0, files = 0;
    // Counts every file reported and counts a non-empty problem as a failure; control characters
    // in the path and the problem are escaped so that each verdict stays on one tab-separated
    // line.
    const auto say = [&](const std::string& path, const std::string& problem,
                         const std::string& checked) {
        ++files;
        if (problem.empty()) {
            out << EscapeControlChars(path) << "\tOK\t" << checked << "\n";
        } else {
            ++failures;
            out << EscapeControlChars(path) << "\tFAILED\t" << EscapeControlChars(problem) << "\n";
        }
    };
    // Day folders are named 1 to 7; a missing one is skipped without any line.
    for (int day = 1; day <= 7; ++day) {
        const fs::path folder = platform::FsPath(backupFolder) / std::to_string(day);
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) continue;
        std::vector<ManifestEntry> manifest;
        try {
            // A promotion cut short left entries that may name the wrong digests: those are
            // set from the files first, and said so.
            const std::vector<std::string> repaired =
                RepairManifest(env, platform::PathString(folder), params.backupGroup);
            for (const auto& name : repaired) {
                out << platform::PathString(folder / platform::FsPath(name))
                    << "\tREPAIRED\tentry of " << kManifestFile
                    << " set from the file after an interrupted promotion\n";
            }
            manifest = ReadManifest(env, platform::PathString(folder));
        } catch (const std::exception& e) {
            say(platform::PathString(folder / kManifestFile),
                std::string("cannot read: ") + e.what(), "");
            continue;
        }
        std::vector<fs::path> found;
        // If the listing fails, no files are found, and every manifest entry of the folder is then
        // reported as missing.
        for (const auto& item : fs::directory_iterator(folder, ec)) {
            if (item.is_regular_file(ec) && IsBackupFile(item.path())) found.push_back(item.path());
        }
        // Sorted so that the output order does not depend on the directory's order.
        std::sort(found.begin(), found.end());
        std::set<std::string> seen;
        for (const auto& file : found) {
            const std::string name = platform::PathString(file.filename());
            // Every file found is recorded, even one without an entry, so the manifest pass below
            // does not report it as missing.
            seen.insert(name);
            const auto entry = FindManifestEntry(manifest, name);
            if (!entry) {
                say(platform::PathString(file), "no entry in " + std::string(kManifestFile), "");
                continue;
            }
            std::string digest;
            std::uintmax_t size = 0;
            try {
                digest = Sha256File(platform::PathString(file));
                size = fs::file_size(file);
            } catch (const std::exception& e) {
                say(platform::PathString(file), std::string("cannot read: ") + e.what(), "");
                continue;
            }
            // A digest mismatch fails the file without running the engine check.
            if (digest != entry->sha256) {
                say(platform::PathString(file),
                    "SHA-256 differs from " + std::string(kManifestFile), "");
                continue;
            }
            std::string checked;
            const std::string problem = EngineCheck(env, params, file, digest, size, checked);
            say(platform::PathString(file), problem, checked);
        }
        for (const auto& entry : manifest) {
            // Inserting a name that has not been seen yet also stops a name listed twice in the
            // manifest from being reported twice.
            if (!seen.count(entry.name) && seen.insert(entry.name).second)
                say(platform::PathString(folder / platform::FsPath(entry.name)),
                    "listed in the manifest but missing", "");
        }
    }
    // The counts include manifest-read failures: 12 verdicts with 2 failures print "10 of 12".
    out << "vorlund: " << files - failures << " of " << files << " backup files verified\n";
    // Returns 0 only when every verdict passed.
    return failures;
}

}  // namespace vorlund
