/*
 * Runs the program under test and keeps what it prints. RunCapturing launches an executable with
 * its output and errors sent to one file, and Run and RunShell use it. RunWithClock instead forks
 * this test process and calls RunCommandLine with a given clock. ProgramHome writes the settings
 * and the backup list into its home folder before such runs. PgProgramTest adds a role on the
 * shared cluster, sample databases, a replacement pg_dump script and a pg_restore check.
 * SteppingClock adds a fixed step to real time once a condition first holds.
 */
#include "support/program_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>

#include "app/command_line.h"
#include "backup/script_text.h"
#include "platform/platform.h"
#include "support/build_paths.h"
#include "util/process.h"
#include "util/settings_store.h"

namespace vorlund::test {

namespace fs = std::filesystem;

ProgramResult RunCapturing(const std::vector<std::string>& argv, const std::string& outFile,
                           const std::string& workDir) {
    platform::ProcessSpec launch;
    launch.argv = argv;
    launch.workDir = workDir;
    launch.stdoutFile = outFile;
    launch.mergeStderr = true;
    ProgramResult r;
    r.status = static_cast<int>(ShellAndWait(platform::DefaultEnv(), launch));
    // The output is read only after the process has been waited for.
    r.out = ReadBytes(outFile);
    return r;
}

LocalTime SteppingClock::Now() const {
    // Once the flag is set, when_ is no longer called and the step stays. With a step of 600
    // seconds, every later reading is real time plus 600 seconds.
    if (!stepped_ && when_()) stepped_ = true;
    return LocalTime::FromTimePoint(std::chrono::system_clock::now() +
                                    (stepped_ ? step_ : std::chrono::seconds(0)));
}

void SteppingClock::Sleep(std::chrono::milliseconds duration) const {
    std::this_thread::sleep_for(duration);
}

ProgramResult ProgramHome::RunWithClock(const std::string& mode, const Clock& clock) const {
    const std::string outFile = dir.File("program.out");
    // The flushes empty the stdio buffers before fork, so the parent's unwritten output is not
    // copied into the child and written twice.
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // The child: the program's own start-up from here on, its output into the file; it
        // ends without running this test process's exit handlers.
        std::FILE* out = std::freopen(outFile.c_str(), "w", stdout);
        // With stderr duplicated onto stdout's file, both streams land in one file. Exit code 125
        // marks a failed redirection.
        if (!out || ::dup2(::fileno(stdout), 2) < 0) ::_exit(125);
        std::vector<std::string> args = {"vorlund", "--home", home, mode};
        std::vector<char*> argv;
        // The char pointers point into args, which outlives the call.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int status = RunCommandLine(static_cast<int>(args.size()), argv.data(), {}, clock,
                                          platform::DefaultEnv());
        // _exit skips stdio's flushing at exit, so buffers are flushed by hand first.
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        ::_exit(status);
    }
    ProgramResult r;
    int status = 0;
    // The status stays -1 when the fork or wait fails or the child ends by a signal.
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    r.out = ReadBytes(outFile);
    return r;
}

void ProgramHome::WriteSettings() const {
    fs::create_directories(home);
    fs::create_directories(bak);
    Param("BackupPath", bak);
    Param("HideForm", "N");
}

void ProgramHome::Param(const std::string& key, const std::string& value) const {
    WriteINI(platform::DefaultEnv(), home + "/vorlund.INI", "Param", key, value);
}

void ProgramHome::List(std::vector<BackupEntry> entries, const std::string& extra) const {
    BackupList list;
    for (auto& e : entries) {
        // entries is taken by value, so scrambling the passwords leaves the caller's list
        // unchanged.
        e.scrambledPassword = Encrypt(e.scrambledPassword, kDefaultScrambleKey);
        list.Append(e);
    }
    // extra is appended unchanged after the serialised list.
    WriteBytes(home + "/DBBakList.txt", SerialiseBackupList(list) + extra);
}

ProgramResult ProgramHome::Run(const std::string& mode) const {
    // The output file is named after the mode without its leading dashes: "--run-now" gives
    // "run-now.out". A mode of only dashes makes substr throw std::out_of_range.
    return RunCapturing({VORLUND_EXECUTABLE, "--home", home, mode},
                        dir.File(mode.substr(mode.find_first_not_of('-')) + ".out"));
}

ProgramResult ProgramHome::RunShell(const std::string& script, const std::string& extra) const {
    // "sh" becomes $0, so the program is $1, the home folder $2 and extra $3.
    return RunCapturing({"/bin/sh", "-c", script, "sh", VORLUND_EXECUTABLE, home, extra},
                        dir.File("run.out"));
}

std::string ProgramHome::LogText() const {
    return platform::FromAnsi(ReadBytes(home + "/vorlund.LOG"));
}

std::string ProgramHome::DayFolder(const std::string& folder) {
    // The first one-character subfolder found is returned. If there are several, which one comes
    // first depends on the directory order. A missing folder makes the iterator throw.
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.is_directory() && e.path().filename().string().size() == 1) return e.path().string();
    }
    return {};
}

void ProgramHome::UseCluster(const PgCluster& pg) const {
    Param("PG_Dump", pg.BinDir() + "/pg_dump");
    Param("PGHost", pg.Host());
    Param("PGPort", std::to_string(pg.Port()));
}

void PgProgramTest::SetUp() {
    // The cluster is shared between tests, but the login role is created in every SetUp.
    pg = &PgCluster::Shared();
    pg->CreateRole(login_, password_);
    UseCluster(*pg);
}

void PgProgramTest::SampleDb(const std::string& name, int rows) const {
    pg->CreateDatabase(name);
    // Rows are 1..rows, each labelled with the md5 of its number. The login is given read access
    // to all of them.
    pg->Psql(
        "CREATE TABLE items (id int PRIMARY KEY, label text);"
        "INSERT INTO items SELECT g, md5(g::text) FROM generate_series(1, " +
            std::to_string(rows) +
            ") g;"
            "GRANT SELECT ON ALL TABLES IN SCHEMA public TO " +
            login_ + ";",
        PgDbNameArg(name));
}

void PgProgramTest::ListDatabase(const std::string& database) const {
    List({{kTypePgsql, database, login_, password_}});
}

void PgProgramTest::FakePgDump(const std::string& body) const {
    const std::string bin = dir.File("fakebin");
    fs::create_directories(bin);
    // The script's preamble scans its arguments and sets out to the one that follows -f. body is
    // appended after it, so it sees REAL and out.
    WriteBytes(bin + "/pg_dump", "#!/bin/sh\nREAL='" + pg->BinDir() +
                                     "/pg_dump'\n"
                                     "out=''; prev=''; for a in \"$@\"; do [ \"$prev\" = '-f' ] && "
                                     "out=\"$a\"; prev=\"$a\"; done\n" +
                                     body);
    // owner_all replaces the permissions and makes the script executable.
    fs::permissions(bin + "/pg_dump", fs::perms::owner_all);
    // The existence check lets this be called again without create_symlink throwing.
    if (!fs::exists(bin + "/pg_restore"))
        fs::create_symlink(pg->BinDir() + "/pg_restore", bin + "/pg_restore");
    Param("PG_Dump", bin + "/pg_dump");
}

bool PgProgramTest::ArchiveReads(const std::string& file) const {
    platform::ProcessSpec read;
    // pg_restore reads the whole archive and writes its output to /dev/null, so a zero exit means
    // the archive could be read.
    read.argv = {pg->BinDir() + "/pg_restore", "-f", "/dev/null", file};
    return ShellAndWait(platform::DefaultEnv(), read) == 0;
}

}  // namespace vorlund::test
