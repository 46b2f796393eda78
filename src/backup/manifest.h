// The manifest of a day folder: "MANIFEST.sha256", one line per backup file in the format
// `sha256sum -c` reads, kept by the promotion step so that a file changed after it was
// verified is found later (vorlund --verify, or sha256sum -c in the folder).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"

namespace vorlund {

inline constexpr const char* kManifestFile = "MANIFEST.sha256";
// The names a promotion is about to change, written before its renames and removed once the
// manifest describes them: while it stands, the manifest may be wrong about those names.
inline constexpr const char* kPromotionJournalFile = ".MANIFEST.pending";

struct ManifestEntry {
    std::string name;    // file name inside the folder
    std::string sha256;  // lower-case hexadecimal
};

// One line (no line end): "<hash>  <name>"; a name holding a backslash or a line break is
// written the way sha256sum writes it (a leading backslash, "\\", "\n" and "\r" escaped).
std::string ManifestLine(const ManifestEntry& entry);
// Reads a line in sha256sum's format (text or binary mode, escaped names); nullopt otherwise.
std::optional<ManifestEntry> ParseManifestLine(const std::string& line);

// The entries of `folder`'s manifest in file order; none when there is no manifest. Lines that
// cannot be read are skipped. Throws RunError when the file cannot be read.
std::vector<ManifestEntry> ReadManifest(platform::Env& env, const std::string& folder);
// The entry of one file name, when the manifest has one.
std::optional<ManifestEntry> FindManifestEntry(const std::vector<ManifestEntry>& entries,
                                               const std::string& name);

// After a promotion: `name` gets `sha256`, and the entry `name` had (the previous generation,
// now called `oldName`) moves to `oldName`. When `name` had no entry, `oldDigest` (when given)
// tells the old file's hash (a backup from before manifests were kept); without it the old
// name's entry is dropped. Written to a temporary file and renamed, owner-only, or readable by
// `group` too when one is given (as the backups it describes). Throws RunError.
// Notes in `folder`'s promotion journal that the entries of `names` are about to change;
// flushed to disk before it returns. Throws RunError.
void BeginManifestChange(platform::Env& env, const std::string& folder,
                         const std::vector<std::string>& names);

// When `folder` has a promotion journal (a crash or a failed write came between a promotion's
// renames and its manifest), the entries of the names it holds are set from the files as they
// are now (a missing file loses its entry) and the journal goes. Returns the names repaired.
// Throws RunError.
std::vector<std::string> RepairManifest(platform::Env& env, const std::string& folder,
                                        const std::string& group = {});

// Removes the promotion journal of `folder` once its manifest is right.
void EndManifestChange(platform::Env& env, const std::string& folder);

void RecordPromotionInManifest(platform::Env& env, const std::string& folder,
                               const std::string& name, const std::string& sha256,
                               const std::string& oldName,
                               const std::function<std::string()>& oldDigest = {},
                               const std::string& group = {});

}  // namespace vorlund
