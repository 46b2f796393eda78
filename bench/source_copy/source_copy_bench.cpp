// Times the source copy on a tree of small files: BackupSouLW (rsync started by the program,
// with its checks and run-log lines) against `rsync -a --update` and `cp -ru` of the same tree,
// each for a first copy into an empty destination and for a re-run with nothing changed. Built
// and run by run.sh; not a test.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "jobs/source_copy.h"
#include "support/program_folder.h"
#include "support/temp_dir.h"
#include "util/process.h"

using namespace vorlund;
namespace fs = std::filesystem;
using BenchClock = std::chrono::steady_clock;

namespace {

double Seconds(BenchClock::time_point since) {
    return std::chrono::duration<double>(BenchClock::now() - since).count();
}

// `files` small files (100 to 2,000 bytes) in folders of 200, a few hidden ones among them,
// and some empty folders.
void MakeTree(const std::string& root, int files) {
    std::string bytes(2000, 'x');
    for (int i = 0; i < files; ++i) {
        const std::string dir = root + "/mod" + std::to_string(i / 200);
        if (i % 200 == 0) fs::create_directories(dir + "/empty");
        const std::string name = (i % 97 == 0 ? "/.hidden" : "/file") + std::to_string(i) + ".src";
        std::FILE* f = std::fopen((dir + name).c_str(), "wb");
        std::fwrite(bytes.data(), 1, 100 + (i * 37) % 1900, f);
        std::fclose(f);
    }
}

double Run(const std::vector<std::string>& argv) {
    platform::ProcessSpec launch;
    launch.argv = argv;
    auto t0 = BenchClock::now();
    const long code = RunAndWait(launch);
    const double s = Seconds(t0);
    if (code != 0) {
        std::fprintf(stderr, "%s failed with %ld\n", argv[0].c_str(), code);
        std::exit(1);
    }
    return s;
}

long CountFiles(const std::string& root) {
    long n = 0;
    for (auto& e : fs::recursive_directory_iterator(root)) n += e.is_regular_file();
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::stoi(argv[1]) : 20000;
    const int runs = argc > 2 ? std::stoi(argv[2]) : 3;
    test::ProgramFolder folder;
    const std::string source = folder.File("D/ZEL");
    MakeTree(source, files);
    folder.params.sourceDirs = {source};
    const JobContext ctx = folder.Context();

    struct Best {
        double first = 1e9, again = 1e9;
    } ours, rsync, cp;
    for (int r = 0; r < runs; ++r) {
        const std::string base = folder.File("dest" + std::to_string(r));
        fs::create_directories(base);

        // The three take turns at going first, so that none always meets the cold caches.
        double oursFirst = 0, oursAgain = 0, rsyncFirst = 0, rsyncAgain = 0, cpFirst = 0,
               cpAgain = 0;
        const std::string rsyncDest = base + "/rsync/ZEL/";
        const std::string cpDest = base + "/cp/ZEL";
        auto runOurs = [&] {
            folder.params.sourceRoot = base + "/ours";
            auto t0 = BenchClock::now();
            if (!BackupSouLW(ctx)) std::exit(1);
            oursFirst = Seconds(t0);
            t0 = BenchClock::now();
            if (!BackupSouLW(ctx)) std::exit(1);
            oursAgain = Seconds(t0);
        };
        auto runRsync = [&] {
            fs::create_directories(base + "/rsync");
            const std::vector<std::string> args = {"rsync", "-a", "--update", source + "/",
                                                   rsyncDest};
            rsyncFirst = Run(args);
            rsyncAgain = Run(args);
        };
        auto runCp = [&] {
            fs::create_directories(cpDest);
            const std::vector<std::string> args = {"cp", "-ru", source + "/.", cpDest};
            cpFirst = Run(args);
            cpAgain = Run(args);
        };
        const std::vector<std::function<void()>> order = {runOurs, runRsync, runCp};
        for (size_t k = 0; k < order.size(); ++k) order[(k + r) % order.size()]();

        if (CountFiles(base + "/ours/ZEL") != files || CountFiles(rsyncDest) != files ||
            CountFiles(cpDest) != files) {
            std::fprintf(stderr, "a copy is incomplete\n");
            return 1;
        }
        std::printf(
            "run %d: first copy: BackupSouLW %.3f s, rsync %.3f s, cp -ru %.3f s; unchanged "
            "re-run: BackupSouLW %.3f s, rsync %.3f s, cp -ru %.3f s\n",
            r + 1, oursFirst, rsyncFirst, cpFirst, oursAgain, rsyncAgain, cpAgain);
        ours.first = std::min(ours.first, oursFirst);
        ours.again = std::min(ours.again, oursAgain);
        rsync.first = std::min(rsync.first, rsyncFirst);
        rsync.again = std::min(rsync.again, rsyncAgain);
        cp.first = std::min(cp.first, cpFirst);
        cp.again = std::min(cp.again, cpAgain);
        fs::remove_all(base);
    }
    std::printf(
        "%d files, best of %d: first copy BackupSouLW %.3f s / rsync %.3f s = %.2f, / cp -ru "
        "%.3f s = %.2f; unchanged re-run BackupSouLW %.3f s / rsync %.3f s = %.2f, / cp -ru "
        "%.3f s = %.2f\n",
        files, runs, ours.first, rsync.first, ours.first / rsync.first, cp.first,
        ours.first / cp.first, ours.again, rsync.again, ours.again / rsync.again, cp.again,
        ours.again / cp.again);
    return 0;
}
