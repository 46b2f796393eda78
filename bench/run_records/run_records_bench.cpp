// Peak memory and time of the run record's reading and trimming on a large runs.jsonl: one step
// per process, so that the peak resident size reported is that step's. Built and run by run.sh;
// not a test.
//
//   vorlund_run_records_bench make FILE MB   writes FILE with MB megabytes of records
//   vorlund_run_records_bench read FILE      ReadRunRecords (what the overdue check, the drill and
//                                            the health rows do)
//   vorlund_run_records_bench trim FILE      TrimRunRecords to the start-up limit
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "backup/run_record.h"
#include "platform/env.h"

using namespace vorlund;
using BenchClock = std::chrono::steady_clock;

namespace {

long PeakResidentKB() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void Make(const std::string& file, long megabytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    RunRecord r;
    r.start = "2026-12-13T05:00:00";
    r.end = "2026-12-13T05:03:12";
    r.type = "PGSQL";
    r.result = "done";
    r.file = "/var/backups/vorlund/7/shop.backup";
    r.size = 123456789;
    r.sha256 = std::string(64, 'a');
    r.verification = "verified";
    const long long target = megabytes * 1024LL * 1024LL;
    long long written = 0;
    for (long i = 0; written < target; ++i) {
        r.name = "shop" + std::to_string(i % 50);
        const std::string line = RunRecordLine(r) + "\n";
        out << line;
        written += static_cast<long long>(line.size());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s make FILE MB | read FILE | trim FILE\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1], file = argv[2];
    const auto start = BenchClock::now();
    std::size_t records = 0;
    if (mode == "make" && argc > 3) {
        Make(file, std::stol(argv[3]));
    } else if (mode == "read") {
        records = ReadRunRecords(platform::DefaultEnv(), file).size();
    } else if (mode == "trim") {
        TrimRunRecords(platform::DefaultEnv(), file, kRunRecordLimitBytes);
    } else {
        return 2;
    }
    const double seconds = std::chrono::duration<double>(BenchClock::now() - start).count();
    std::printf("%-5s %8.3f s  peak resident %6ld KB  records %zu\n", mode.c_str(), seconds,
                PeakResidentKB(), records);
    return 0;
}
