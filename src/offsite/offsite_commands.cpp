#include "offsite/offsite_commands.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>

#include "backup/promote.h"
#include "offsite/age_encrypt.h"
#include "util/path_helpers.h"
#include "util/run_error.h"

namespace vorlund {

namespace {
// False (said on `err`) when the targets cannot be reached with these settings.
bool Usable(const OffsiteSettings& settings, std::ostream& err) {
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
}  // namespace

int OffsiteListCommand(const OffsiteSettings& settings, std::ostream& out, std::ostream& err,
                       const OffsiteRun::StoreMaker& makeStore) {
    if (!Usable(settings, err)) return 1;
    int status = 0;
    for (const OffsiteTarget& target : settings.targets) {
        out << target.url << "\n";
        try {
            std::unique_ptr<ObjectStore> store = makeStore(settings, target);
            const std::string host = OffsiteHostFolder(target, settings.host);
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

int OffsiteGetCommand(const OffsiteSettings& settings, const std::string& dayAndName,
                      const std::string& to, const std::string& identity, std::ostream& out,
                      std::ostream& err, const OffsiteRun::StoreMaker& makeStore) {
    namespace fs = std::filesystem;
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
    if (fs::exists(fs::symlink_status(to, ec))) {
        err << "vorlund: " << EscapeControlChars(to) << " exists; it is not overwritten\n";
        return 1;
    }
    if (!Usable(settings, err)) return 1;
    const std::string download = to + ".download";
    for (const OffsiteTarget& target : settings.targets) {
        try {
            std::unique_ptr<ObjectStore> store = makeStore(settings, target);
            const auto manifest = store->GetBytes(
                OffsiteKey(target, settings.host, day, kOffsiteManifest), kOffsiteManifestLimit);
            if (!manifest) continue;
            const OffsiteManifestLine* line = nullptr;
            const std::vector<OffsiteManifestLine> lines = ParseOffsiteManifest(*manifest);
            for (const auto& l : lines)
                if (l.name == name) line = &l;
            if (!line) continue;
            const std::string key = OffsiteKey(target, settings.host, day, name);
            if (!store->GetFile(key, download))
                throw RunError(kErrFileNotFound,
                               store->Where(key) + " is in the manifest but not on the target");
            const FileDigest got = DigestOf(download);
            if (got.size != line->size || got.sha256 != line->sha256)
                throw RunError(kErrPathFileAccess,
                               store->Where(key) + " differs from its manifest line (" +
                                   std::to_string(got.size) + " bytes, SHA-256 " + got.sha256 +
                                   "; the manifest: " + std::to_string(line->size) + " bytes, " +
                                   line->sha256 + ")");
            if (identity.empty()) {
                fs::rename(download, to);
            } else {
                DecryptWithIdentity(download, to, identity);
                std::remove(download.c_str());
            }
            out << "vorlund: " << EscapeControlChars(store->Where(key))
                << " matches its manifest line (" << got.size << " bytes, SHA-256 " << got.sha256
                << ")" << (identity.empty() ? "" : ", decrypted") << "; written to "
                << EscapeControlChars(to) << "\n";
            return 0;
        } catch (const std::exception& e) {
            std::remove(download.c_str());
            err << "vorlund: " << EscapeControlChars(ToRunError(e).Description()) << "\n";
            return 1;
        }
    }
    err << "vorlund: no target's manifest of " << day << " lists " << EscapeControlChars(name)
        << "\n";
    return 1;
}

}  // namespace vorlund
