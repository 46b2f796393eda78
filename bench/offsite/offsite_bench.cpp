// One off-site copy through the program's own path (OffsiteRun: encryption to the age recipients
// when given, the digest of what goes, the S3 upload in parts, the day's manifest) of FILE to the
// S3-protocol store at ENDPOINT (its account S3RVER/S3RVER), its wall time and the peak resident
// size of this process and of its children (age). What was sent is removed afterwards, untimed,
// so that the next run can send it again. Built and run by run.sh; not a test.
//
//   vorlund_offsite_bench ENDPOINT BUCKET FILE [RECIPIENTS]
//
// Prints "seconds S peak_rss_kb K children_peak_rss_kb C sent_bytes N".
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "entry/secret_setting.h"
#include "offsite/offsite_run.h"
#include "offsite/s3_store.h"
#include "shell_base/globals.h"
#include "support/program_folder.h"
#include "util/sha256.h"

using namespace vorlund;
using BenchClock = std::chrono::steady_clock;

namespace {

long PeakResidentKB(int who) {
    struct rusage usage {};
    ::getrusage(who, &usage);
    return usage.ru_maxrss;
}

// Everything the run left on the target below this host's folder.
void RemoveSent(platform::Env& env, const OffsiteSettings& settings) {
    const OffsiteTarget& target = settings.targets.front();
    S3Store store(env, settings.s3, target);
    const std::string host = OffsiteHostFolder(target, settings.host);
    for (const std::string& day : store.SubFolders(host))
        for (const StoredObject& object : store.ObjectsIn(host + "/" + day))
            store.Remove(host + "/" + day + "/" + object.name);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s ENDPOINT BUCKET FILE [RECIPIENTS]\n", argv[0]);
        return 2;
    }
    const std::string endpoint = argv[1], bucket = argv[2], file = argv[3];
    const std::string recipients = argc > 4 ? argv[4] : "";
    test::ProgramFolder folder;
    folder.SetParam("OffsiteTarget", "s3://" + bucket + "/bench");
    folder.SetParam("S3Endpoint", endpoint);
    folder.SetParam("S3AccessKey", "S3RVER");
    folder.SetParam("S3Secret", ScrambleSecret(folder.Settings(), "S3RVER"));
    folder.SetParam("OffsiteKeepDays", "0");
    if (recipients.empty())
        folder.SetParam("OffsitePlain", "Y");
    else
        folder.SetParam("OffsiteRecipients", recipients);
    const OffsiteSettings settings = LoadOffsiteSettings(folder.Settings());

    // The finishing step hands the off-site copy the backup's digest, taken as it was written.
    BackupOutcome outcome{"PGSQL", "bench", BackupResult::Done, true};
    outcome.file = file;
    const FileDigest digest = DigestOf(file);
    outcome.size = digest.size;
    outcome.sha256 = digest.sha256;

    const auto start = BenchClock::now();
    std::vector<BackupOutcome> outcomes{outcome};
    OffsiteRun run(folder.Context(), settings);
    run.Send(outcomes[0]);
    run.End(outcomes);
    const double seconds = std::chrono::duration<double>(BenchClock::now() - start).count();
    const long self = PeakResidentKB(RUSAGE_SELF), children = PeakResidentKB(RUSAGE_CHILDREN);
    const bool sent = outcomes[0].Complete();
    if (!sent) std::fprintf(stderr, "bench: the copy failed: %s\n", outcomes[0].reason.c_str());
    const std::uintmax_t bytes =
        outcomes[0].offsiteCopies.empty() ? 0 : outcomes[0].offsiteCopies[0].size;
    RemoveSent(folder.env, settings);
    std::printf("seconds %.3f peak_rss_kb %ld children_peak_rss_kb %ld sent_bytes %ju\n", seconds,
                self, children, bytes);
    return sent ? 0 : 1;
}
