/*
 * Builds the keys and manifests of the off-site copies, works out which day folders retention
 * removes, and runs the copies of one daily run. OffsiteRun::Send is called once per finished
 * outcome: it uploads to each target and records every success in sent_. End is then called once:
 * it merges sent_ into each target's manifest of the day and, only if no failure set anyFailed_,
 * calls Expire. The day of every key is fixed when the run is constructed.
 */
#include "offsite/offsite_run.h"

#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <utility>

#include "backup/pg_backup.h"
#include "backup/promote.h"
#include "offsite/age_encrypt.h"
#if VORLUND_WITH_CURL
#include "offsite/s3_store.h"
#include "offsite/sftp_store.h"
#endif
#include "platform/path_text.h"
#include "platform/platform.h"
#include "shell_base/error_log.h"
#include "shell_base/run_log.h"
#include "util/path_helpers.h"
#include "util/run_error.h"

namespace vorlund {

#if VORLUND_WITH_CURL
std::unique_ptr<ObjectStore> MakeObjectStore(platform::Env& env, const OffsiteSettings& settings,
                                             const OffsiteTarget& target) {
    // Sftp targets get an SftpStore; every other kind gets an S3Store.
    if (target.kind == OffsiteTarget::Kind::Sftp)
        return std::make_unique<SftpStore>(env, target, settings.sftpKeyFile,
                                           settings.sftpKnownHosts, settings.limits);
    return std::make_unique<S3Store>(env, settings.s3, target, settings.limits);
}
#endif

std::string OffsiteHostFolder(const OffsiteTarget& target, const std::string& host) {
    // An empty prefix adds no leading '/'. For example, prefix "backups" and host "db1" give
    // "backups/db1", and OffsiteKey then appends "/DAY/NAME".
    return (target.prefix.empty() ? std::string() : target.prefix + "/") + host;
}

std::string OffsiteKey(const OffsiteTarget& target, const std::string& host, const std::string& day,
                       const std::string& name) {
    return OffsiteHostFolder(target, host) + "/" + day + "/" + name;
}

std::string OffsiteManifestText(const std::vector<OffsiteManifestLine>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += EscapeControlChars(line.name) + "\t" + std::to_string(line.size) + "\t" +
                line.sha256 + "\n";
    return text;
}

// Each row is split at its first two tabs: the name is everything before the first tab, the size
// lies between the two tabs, and the trimmed rest is the SHA-256. Rows with fewer than two tabs,
// or a size that is empty or not all digits, are skipped. A last row without '\n' still counts,
// and empty text gives no lines. For example, "a.backup\t12\tabc\n" gives {"a.backup", 12, "abc"}.
std::vector<OffsiteManifestLine> ParseOffsiteManifest(const std::string& text) {
    std::vector<OffsiteManifestLine> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string row = text.substr(start, end - start);
        // After the final row, start goes past text.size(), which ends the loop.
        start = end + 1;
        const size_t a = row.find('\t');
        const size_t b = a == std::string::npos ? a : row.find('\t', a + 1);
        if (b == std::string::npos) continue;
        const std::string size = row.substr(a + 1, b - a - 1);
        if (size.empty() || size.find_first_not_of("0123456789") != std::string::npos) continue;
        lines.push_back({row.substr(0, a), std::stoull(size), TrimText(row.substr(b + 1))});
    }
    return lines;
}

bool IsOffsiteDay(const std::string& name) {
    // Only the shape is checked: four digits, '-', two digits, '-', two digits. Month and day
    // values are not range-checked.
    if (name.size() != 10 || name[4] != '-' || name[7] != '-') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

std::vector<std::string> ExpiredOffsiteDays(const std::vector<std::string>& days,
                                            const LocalTime& today, int keepDays) {
    std::vector<std::string> expired;
    // A keepDays of zero or below removes nothing.
    if (keepDays <= 0) return expired;
    // Noon keeps a change of summer time from moving the day.
    const LocalTime noon = LocalTime::Make(today.year, today.month, today.day, 12);
    const std::string oldestKept =
        FormatTime(noon.PlusSeconds(-static_cast<long long>(keepDays) * 86400), "YYYY-MM-DD");
    for (const std::string& day : days)
        if (IsOffsiteDay(day) && day < oldestKept) expired.push_back(day);
    return expired;
}

OffsiteRun::OffsiteRun(const JobContext& ctx, OffsiteSettings settings, StoreMaker makeStore)
    : ctx_(ctx),
      settings_(std::move(settings)),
      makeStore_(std::move(makeStore)),
      day_(FormatTime(ctx.clock.Now(), "YYYY-MM-DD")) {}

void OffsiteRun::Failed(BackupOutcome& outcome, const std::string& reason) {
    // anyFailed_ blocks Expire at End. Each later failure overwrites outcome.reason, so the last
    // reason stands.
    anyFailed_ = true;
    outcome.offsiteFailed = true;
    outcome.reason = "off-site: " + reason;
    ctx_.log.WriteFGLog(kKindDbBackup, outcome.type, outcome.name, kMsgOffsiteFailed + reason);
    ErrLogQuiet(kOffsiteErrLabel,
                RunError(kErrPathFileAccess, outcome.type + " " + outcome.name + ": " + reason));
}

std::string OffsiteRun::Payload(const std::string& file, std::string& objectName,
                                std::string& temp) {
    // objectName is set even when encryption then throws. temp is set before encrypting, so Send's
    // catch can remove a partial encrypted file.
    objectName = GetFileName(file);
    if (!settings_.Encrypted()) return file;
    // Encrypted beside the backup (a private folder), then sent and removed.
    temp = file + ".offsite.age";
    EncryptForRecipients(ctx_.env, file, temp, settings_.recipientsFile);
    objectName += ".age";
    return temp;
}

void OffsiteRun::Send(BackupOutcome& outcome) {
    if (!settings_.On() || !outcome.Done() || outcome.file.empty()) return;
    // A settings problem takes precedence over a send problem, and either one marks the outcome
    // without contacting any target.
    if (!settings_.problem.empty() || !settings_.sendProblem.empty()) {
        Failed(outcome, settings_.problem.empty() ? settings_.sendProblem : settings_.problem);
        return;
    }
    // The notice that copies are not encrypted is logged once per run, not once per outcome.
    if (!settings_.Encrypted() && !plainSaid_) {
        plainSaid_ = true;
        ctx_.log.WriteFGLog(kKindDbBackup, "", "", kMsgOffsitePlain);
    }
    std::string objectName, temp, payload;
    FileDigest digest;
    try {
        payload = Payload(outcome.file, objectName, temp);
        // There are three cases: the plain file with a SHA-256 already in the outcome reuses it, a
        // plain file without one is hashed here, and the encrypted copy carries only its size,
        // with an empty SHA-256 for PutFile to fill.
        digest = payload == outcome.file && !outcome.sha256.empty()
                     ? FileDigest{outcome.size, outcome.sha256}
                 : temp.empty()
                     ? DigestOf(payload)
                     // The encrypted copy is the program's own, just written: its
                     // digest is taken as the first upload reads it.
                     : FileDigest{std::filesystem::file_size(platform::FsPath(payload)), {}};
    } catch (const std::exception& e) {
        if (!temp.empty()) static_cast<void>(ctx_.env.RemoveFile(temp));
        Failed(outcome, ToRunError(e).Description());
        return;
    }
    // Every target is tried whatever happened on earlier ones. A copy entry is pushed even on
    // failure, with verified false and the target URL, unless Where had already given the key's
    // place.
    for (size_t i = 0; i < settings_.targets.size(); ++i) {
        const OffsiteTarget& target = settings_.targets[i];
        OffsiteCopy copy{target.url, digest.size, digest.sha256, false, target.url};
        try {
            std::unique_ptr<ObjectStore> store = makeStore_(ctx_.env, settings_, target);
            const std::string key = OffsiteKey(target, settings_.host, day_, objectName);
            copy.url = store->Where(key);
            // The next targets are held to the digest of what the first one got.
            digest = store->PutFile(key, payload, digest);
            copy.size = digest.size;
            copy.sha256 = digest.sha256;
            copy.verified = true;
            ctx_.log.WriteFGLog(kKindDbBackup, outcome.type, outcome.name, kMsgOffsiteDone);
            sent_.push_back({i,
                             outcome.type,
                             outcome.name,
                             {objectName, digest.size, digest.sha256},
                             copy.url});
        } catch (const std::exception& e) {
            Failed(outcome, target.url + ": " + ToRunError(e).Description());
        }
        outcome.offsiteCopies.push_back(copy);
    }
    // The encrypted copy is removed only after every target has been tried.
    if (!temp.empty()) static_cast<void>(ctx_.env.RemoveFile(temp));
}

void OffsiteRun::End(std::vector<BackupOutcome>& outcomes) {
    // Targets that received nothing in this run are skipped, so their manifest of the day is left
    // untouched.
    for (size_t i = 0; i < settings_.targets.size(); ++i) {
        std::vector<const Sent*> here;
        for (const Sent& s : sent_)
            if (s.target == i) here.push_back(&s);
        if (here.empty()) continue;
        const OffsiteTarget& target = settings_.targets[i];
        const std::string key = OffsiteKey(target, settings_.host, day_, kOffsiteManifest);
        try {
            std::unique_ptr<ObjectStore> store = makeStore_(ctx_.env, settings_, target);
            // An earlier run of the same day keeps its lines; a name sent again gets its new
            // line.
            std::vector<OffsiteManifestLine> lines;
            if (auto before = store->GetBytes(key, kOffsiteManifestLimit))
                lines = ParseOffsiteManifest(*before);
            for (const Sent* s : here) {
                // A name sent again loses its earlier line, and the new line is added at the end.
                std::erase_if(lines, [&](const auto& l) { return l.name == s->line.name; });
                lines.push_back(s->line);
            }
            // replace is set because an earlier run of the same day may already have written this
            // manifest.
            store->PutBytes(key, OffsiteManifestText(lines), /*replace=*/true);
        } catch (const std::exception& e) {
            // A manifest that cannot be written marks every outcome sent to this target failed,
            // matched by type and name. Its copy with that URL becomes unverified, and anyFailed_
            // is set through Failed.
            const std::string reason =
                "manifest " + target.url + ": " + ToRunError(e).Description();
            for (BackupOutcome& outcome : outcomes) {
                for (const Sent* s : here) {
                    if (s->type != outcome.type || s->name != outcome.name) continue;
                    Failed(outcome, reason);
                    for (OffsiteCopy& copy : outcome.offsiteCopies)
                        if (copy.url == s->url) copy.verified = false;
                }
            }
        }
    }
    // sent_ is cleared, so a second End writes no manifest lines again.
    sent_.clear();
    // Retention runs only after a run with no failed copy or manifest and no settings or send
    // problem.
    if (!anyFailed_ && settings_.problem.empty() && settings_.sendProblem.empty()) Expire();
}

void OffsiteRun::Expire() {
    for (const OffsiteTarget& target : settings_.targets) {
        try {
            // Each target is expired on its own. An error stops that target's remaining days, is
            // logged quietly, and leaves the other targets to be tried.
            std::unique_ptr<ObjectStore> store = makeStore_(ctx_.env, settings_, target);
            // Only this host's folder is looked at, and only its day folders go.
            const std::string host = OffsiteHostFolder(target, settings_.host);
            for (const std::string& day : ExpiredOffsiteDays(
                     store->SubFolders(host), ctx_.clock.Now(), settings_.keepDays)) {
                const std::string folder = host + "/" + day;
                // A folder's objects are removed before the folder itself. RemoveFolder does
                // nothing on stores that have no folders of their own.
                for (const StoredObject& object : store->ObjectsIn(folder))
                    store->Remove(folder + "/" + object.name);
                store->RemoveFolder(folder);
            }
        } catch (const std::exception& e) {
            ErrLogQuiet(kOffsiteErrLabel,
                        RunError(kErrPathFileAccess,
                                 "retention " + target.url + ": " + ToRunError(e).Description()));
        }
    }
}

}  // namespace vorlund
