/*
 * Three off-site commands: verifying every day folder against its manifest, listing what each
 * target holds of this host, and bringing one copy back. Each makes a fresh store per target
 * through makeStore, and prints names and reasons through EscapeControlChars. Verify and list
 * catch errors per target and go on to the next one. Get stops at the first target that fails.
 */
#include "offsite/offsite_commands.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>

#include "backup/promote.h"
#include "offsite/age_encrypt.h"
#include "platform/path_text.h"
#include "platform/platform.h"
#include "util/path_helpers.h"
#include "util/run_error.h"

namespace vorlund {

namespace {
// False (said on `err`) when the targets cannot be reached with these settings.
bool Usable(const OffsiteSettings& settings, std::ostream& err) {
    // Targets can be empty because of a settings problem, so the plain "not set" message is given
    // only when there is no problem text; otherwise the problem itself is reported.
    if (settings.targets.empty() && settings.problem.empty()) {
        err << "vorlund: no OffsiteTarget is set\n";
        return false;
    }
    if (!settings.problem.empty()) {
        err << "vorlund: " << EscapeControlChars(settings.problem) << "\n";
        return false;
    }
    return true;
}

// The lines of --verify --offsite, counted.
class CopyReport {
  public:
    // Every printed line is counted as a copy, including target-level and missing-manifest
    // failures, so Copies is the number of lines, not of objects.
    explicit CopyReport(std::ostream& out) : out_(out) {}
    void Ok(const std::string& where) {
        ++copies_;
        out_ << EscapeControlChars(where) << "\tOK\tsize and SHA-256 as in " << kOffsiteManifest
             << "\n";
    }
    void Failed(const std::string& where, const std::string& why) {
        ++copies_;
        ++failures_;
        out_ << EscapeControlChars(where) << "\tFAILED\t" << EscapeControlChars(why) << "\n";
    }
    int Failures() const { return failures_; }
    int Copies() const { return copies_; }

  private:
    std::ostream& out_;
    int copies_ = 0, failures_ = 0;
};

// The object `key` against its manifest line: there, of the recorded size, with the recorded
// SHA-256 (the size is asked first, so that a copy of the wrong size is not read whole).
void VerifyOffsiteCopy(ObjectStore& store, const std::string& key, const StoredObject* object,
                       const OffsiteManifestLine& line, CopyReport& report) {
    // The checks run in order: present in the listing, listed size, then the size and SHA-256 of
    // the bytes actually read. The first mismatch gives the single FAILED line for this copy.
    const std::string where = store.Where(key);
    const std::string missing = std::string("listed in ") + kOffsiteManifest + " but missing";
    if (!object) return report.Failed(where, missing);
    const auto sizes = [&](std::uintmax_t size) {
        return std::to_string(size) + " bytes, " + kOffsiteManifest + " says " +
               std::to_string(line.size);
    };
    // This is the listed size, checked before any download, so a copy of the wrong size is never
    // read in full.
    if (object->size != line.size) return report.Failed(where, sizes(object->size));
    try {
        // A nullopt here means the object was listed but gone when it was read. A store error
        // becomes this copy's FAILED line only, and the walk of the day goes on.
        const std::optional<FileDigest> got = store.ObjectDigest(key);
        if (!got) return report.Failed(where, missing);
        // The bytes given can differ from the listed size, so the size is checked again on what
        // was read.
        if (got->size != line.size) return report.Failed(where, sizes(got->size));
        if (got->sha256 != line.sha256)
            return report.Failed(where, std::string("SHA-256 differs from ") + kOffsiteManifest);
        report.Ok(where);
    } catch (const std::exception& e) {
        report.Failed(where, ToRunError(e).Description());
    }
}

// One day folder against its manifest: each line's object, then the objects no line names.
void VerifyOffsiteDay(ObjectStore& store, const std::string& folder, CopyReport& report) {
    // Errors from ObjectsIn or GetBytes are not caught here; they reach the per-day catch in
    // VerifyOffsiteCopies.
    const std::string manifestKey = folder + "/" + kOffsiteManifest;
    std::vector<StoredObject> objects = store.ObjectsIn(folder);
    // The manifest itself is not a copy, so it is removed before the check for objects that no
    // line names.
    std::erase_if(objects, [](const StoredObject& o) { return o.name == kOffsiteManifest; });
    const std::optional<std::string> manifest = store.GetBytes(manifestKey, kOffsiteManifestLimit);
    // With no manifest there are no lines, so every object of the folder then fails as unlisted as
    // well. For example, two objects and no manifest give three FAILED lines.
    if (!manifest) report.Failed(store.Where(manifestKey), "missing");
    const std::vector<OffsiteManifestLine> lines =
        manifest ? ParseOffsiteManifest(*manifest) : std::vector<OffsiteManifestLine>();
    for (const OffsiteManifestLine& line : lines) {
        const auto object =
            std::find_if(objects.begin(), objects.end(),
                         [&](const StoredObject& o) { return o.name == line.name; });
        // A line whose object is absent from the listing gets nullptr and is reported as missing.
        VerifyOffsiteCopy(store, folder + "/" + line.name,
                          object == objects.end() ? nullptr : &*object, line, report);
    }
    // Objects that no manifest line names each fail once.
    for (const StoredObject& object : objects) {
        const bool listed = std::any_of(lines.begin(), lines.end(),
                                        [&](const auto& line) { return line.name == object.name; });
        if (!listed)
            report.Failed(store.Where(folder + "/" + object.name),
                          std::string("no line in ") + kOffsiteManifest);
    }
}
}  // namespace

// There are two catch levels: a failure to make the store or list the host folder is one failure
// under target.url, and a failure inside one day folder is one failure under that folder.
// Subfolders that are not day names, such as files an SFTP server lists, are skipped. The summary
// is Copies minus Failures; for example, five lines with one failure print "4 of 5".
int VerifyOffsiteCopies(platform::Env& env, const OffsiteSettings& settings, std::ostream& out,
                        const OffsiteRun::StoreMaker& makeStore) {
    CopyReport report(out);
    for (const OffsiteTarget& target : settings.targets) {
        try {
            std::unique_ptr<ObjectStore> store = makeStore(env, settings, target);
            const std::string host = OffsiteHostFolder(target, settings.host);
            for (const std::string& day : store->SubFolders(host)) {
                if (!IsOffsiteDay(day)) continue;
                try {
                    VerifyOffsiteDay(*store, host + "/" + day, report);
                } catch (const std::exception& e) {
                    report.Failed(store->Where(host + "/" + day), ToRunError(e).Description());
                }
            }
        } catch (const std::exception& e) {
            report.Failed(target.url, ToRunError(e).Description());
        }
    }
    out << "vorlund: " << report.Copies() - report.Failures() << " of " << report.Copies()
        << " off-site copies verified\n";
    return report.Failures();
}

int VerifyOffsiteCommand(platform::Env& env, const OffsiteSettings& settings, std::ostream& out,
                         std::ostream& err, const OffsiteRun::StoreMaker& makeStore) {
    if (!Usable(settings, err)) return 1;
    // The failure count is reduced to an exit status: 0 for none, 1 for any.
    return VerifyOffsiteCopies(env, settings, out, makeStore) == 0 ? 0 : 1;
}

int OffsiteListCommand(platform::Env& env, const OffsiteSettings& settings, std::ostream& out,
                       std::ostream& err, const OffsiteRun::StoreMaker& makeStore) {
    if (!Usable(settings, err)) return 1;
    // The URL is printed before the store is made, so a target that cannot be listed still shows
    // its URL, with the error going to err. Status becomes 1, and the remaining targets are still
    // listed.
    int status = 0;
    for (const OffsiteTarget& target : settings.targets) {
        out << target.url << "\n";
        try {
            std::unique_ptr<ObjectStore> store = makeStore(env, settings, target);
            const std::string host = OffsiteHostFolder(target, settings.host);
            // SubFolders returns sorted names, and fixed-width YYYY-MM-DD names sort by date,
            // which gives oldest day first.
            for (const std::string& day : store->SubFolders(host)) {
                if (!IsOffsiteDay(day)) continue;
                for (const StoredObject& object : store->ObjectsIn(host + "/" + day))
                    out << day << "\t" << EscapeControlChars(object.name) << "\t" << object.size
                        << "\n";
            }
        } catch (const std::exception& e) {
            err << "vorlund: " << EscapeControlChars(ToRunError(e).Description()) << "\n";
            status = 1;
        }
    }
    return status;
}

int OffsiteGetCommand(platform::Env& env, const OffsiteSettings& settings,
                      const std::string& dayAndName, const std::string& to,
                      const std::string& identity, std::ostream& out, std::ostream& err,
                      const OffsiteRun::StoreMaker& makeStore) {
    namespace fs = std::filesystem;
    // The split is at the first '/'. Without a slash the name is empty and the usage message
    // follows. A name with another '/', or "." or "..", is refused so that the key stays inside
    // the day folder. Usage errors return 2; other failures return 1.
    const size_t slash = dayAndName.find('/');
    const std::string day = dayAndName.substr(0, slash);
    const std::string name =
        slash == std::string::npos ? std::string() : dayAndName.substr(slash + 1);
    if (!IsOffsiteDay(day) || name.empty() || name.find('/') != std::string::npos || name == "." ||
        name == "..") {
        err << "vorlund: --offsite-get needs DAY/NAME, e.g. 2026-12-13/shop.backup.age\n";
        return 2;
    }
    if (to.empty()) {
        err << "vorlund: --offsite-get needs --to FILE\n";
        return 2;
    }
    std::error_code ec;
    // symlink_status makes a symlink at `to`, even a dangling one, count as existing.
    if (fs::exists(fs::symlink_status(platform::FsPath(to), ec))) {
        err << "vorlund: " << EscapeControlChars(to) << " exists; it is not overwritten\n";
        return 1;
    }
    // Argument checks come before the settings check, so a bad command line is reported as usage
    // (2) whatever the settings.
    if (!Usable(settings, err)) return 1;
    const std::string download = to + ".download";
    for (const OffsiteTarget& target : settings.targets) {
        try {
            std::unique_ptr<ObjectStore> store = makeStore(env, settings, target);
            const auto manifest = store->GetBytes(
                OffsiteKey(target, settings.host, day, kOffsiteManifest), kOffsiteManifestLimit);
            // A target without that day's manifest, or whose manifest lacks the name, is passed
            // over for the next target.
            if (!manifest) continue;
            const OffsiteManifestLine* line = nullptr;
            const std::vector<OffsiteManifestLine> lines = ParseOffsiteManifest(*manifest);
            // When the name appears on more than one line, the last one is used.
            for (const auto& l : lines)
                if (l.name == name) line = &l;
            if (!line) continue;
            const std::string key = OffsiteKey(target, settings.host, day, name);
            if (!store->GetFile(key, download))
                throw RunError(kErrFileNotFound,
                               store->Where(key) + " is in the manifest but not on the target");
            // The downloaded bytes, still encrypted when the copy is, are checked against the
            // manifest before anything is written to `to`.
            const FileDigest got = DigestOf(download);
            if (got.size != line->size || got.sha256 != line->sha256)
                throw RunError(kErrPathFileAccess,
                               store->Where(key) + " differs from its manifest line (" +
                                   std::to_string(got.size) + " bytes, SHA-256 " + got.sha256 +
                                   "; the manifest: " + std::to_string(line->size) + " bytes, " +
                                   line->sha256 + ")");
            // Without an identity the checked download simply becomes `to`. With one, age decrypts
            // it into `to`, and the download is then removed.
            if (identity.empty()) {
                fs::rename(platform::FsPath(download), platform::FsPath(to));
            } else {
                DecryptWithIdentity(env, download, to, identity);
                static_cast<void>(env.RemoveFile(download));
            }
            out << "vorlund: " << EscapeControlChars(store->Where(key))
                << " matches its manifest line (" << got.size << " bytes, SHA-256 " << got.sha256
                << ")" << (identity.empty() ? "" : ", decrypted") << "; written to "
                << EscapeControlChars(to) << "\n";
            return 0;
        } catch (const std::exception& e) {
            // Any error on a target removes the download and ends the command with 1; later
            // targets are not tried.
            static_cast<void>(env.RemoveFile(download));
            err << "vorlund: " << EscapeControlChars(ToRunError(e).Description()) << "\n";
            return 1;
        }
    }
    // This is reached only when no target's manifest of the day lists the name, or every target
    // lacked the manifest.
    err << "vorlund: no target's manifest of " << day << " lists " << EscapeControlChars(name)
        << "\n";
    return 1;
}

}  // namespace vorlund
