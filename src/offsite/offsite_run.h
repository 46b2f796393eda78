// Off-site copies of one daily run: each verified, promoted backup goes to every target of
// "OffsiteTarget" as `<host name>/<YYYY-MM-DD>/<file name>` (".age" added when it is encrypted
// to the "OffsiteRecipients"), and at the end of the run that day's manifest of what was sent
// (name, size, SHA-256 of the bytes sent) goes beside the objects. The local backup stands
// whatever happens here; a failed copy marks the entry's outcome (offsiteFailed).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backup/backup_outcome.h"
#include "offsite/object_store.h"
#include "offsite/offsite_settings.h"
#include "shell_base/job_context.h"
#include "util/clock.h"

namespace vorlund {

inline constexpr const char* kMsgOffsiteDone = "異地備份完成";
inline constexpr const char* kMsgOffsiteFailed = "異地備份失敗:";
inline constexpr const char* kMsgOffsitePlain = "異地備份未加密";
inline constexpr const char* kOffsiteManifest = "MANIFEST.tsv";
inline constexpr const char* kOffsiteErrLabel = "OffsiteCopy";
// A day's manifest read back to be added to is at most this large.
inline constexpr std::size_t kOffsiteManifestLimit = 4u * 1024u * 1024u;

// The store of one target (S3 for s3:// targets).
// The store works through `env`.
std::unique_ptr<ObjectStore> MakeObjectStore(platform::Env& env, const OffsiteSettings& settings,
                                             const OffsiteTarget& target);

// The folder of `host`'s copies on a target: `[prefix/]host`.
std::string OffsiteHostFolder(const OffsiteTarget& target, const std::string& host);

// The key of `name` sent on `day` ("YYYY-MM-DD") by `host` under the target's prefix.
std::string OffsiteKey(const OffsiteTarget& target, const std::string& host, const std::string& day,
                       const std::string& name);

// True for a day folder's name, "YYYY-MM-DD".
bool IsOffsiteDay(const std::string& name);

// The day folders of `days` that retention removes on `today` ("YYYY-MM-DD" of the clock):
// those before `today` less `keepDays` days; none when `keepDays` is 0. Names that are not
// days are never among them.
std::vector<std::string> ExpiredOffsiteDays(const std::vector<std::string>& days,
                                            const LocalTime& today, int keepDays);

// One line of a day's manifest, "<name>\t<size>\t<sha256>", and back.
struct OffsiteManifestLine {
    std::string name;
    std::uintmax_t size = 0;
    std::string sha256;
};
std::string OffsiteManifestText(const std::vector<OffsiteManifestLine>& lines);
std::vector<OffsiteManifestLine> ParseOffsiteManifest(const std::string& text);

class OffsiteRun {
  public:
    using StoreMaker = std::function<std::unique_ptr<ObjectStore>(
        platform::Env&, const OffsiteSettings&, const OffsiteTarget&)>;
    // The day of the keys is the run's start day, so that a run past midnight keeps one day.
    OffsiteRun(const JobContext& ctx, OffsiteSettings settings,
               StoreMaker makeStore = &MakeObjectStore);

    // Sends a done outcome's file to every target; run-log row "異地備份完成" per target, or
    // "異地備份失敗:" with the reason (error-log entry too), and the outcome marked.
    void Send(BackupOutcome& outcome);
    // After the list walk: each target's manifest of the day gets what this run sent there;
    // when it cannot, the outcomes sent there are marked failed. Then, when every copy of the
    // run went, each target loses the day folders of this host older than "OffsiteKeepDays"
    // (nothing outside `<prefix>/<host name>/` is touched; a failure is logged only).
    void End(std::vector<BackupOutcome>& outcomes);

  private:
    struct Sent {
        size_t target;
        std::string type, name;  // the entry
        OffsiteManifestLine line;
        std::string url;  // where it went
    };
    void Failed(BackupOutcome& outcome, const std::string& reason);
    // The bytes to send for `file`: the file itself, or its encrypted copy (`temp`).
    std::string Payload(const std::string& file, std::string& objectName, std::string& temp);

    JobContext ctx_;
    OffsiteSettings settings_;
    StoreMaker makeStore_;
    std::string day_;
    bool plainSaid_ = false;
    bool anyFailed_ = false;
    void Expire();
    std::vector<Sent> sent_;
};

}  // namespace vorlund
