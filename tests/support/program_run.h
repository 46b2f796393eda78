// Runs of a real program (the executable under test, a shell around it) with the output kept,
// and the program folder such runs use.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "backuplist/backup_list.h"
#include "support/pg_cluster.h"
#include "support/temp_dir.h"
#include "util/clock.h"

namespace vorlund::test {

// The system's time, except that it steps ahead by `seconds` once `when` first holds (e.g. a test
// fake has begun): a program's time limit passes at that moment instead of after real minutes,
// and a program started after the step counts its own limit from then on. Waits are real.
// `when` is asked on every reading, from any thread.
class SteppingClock : public Clock {
  public:
    SteppingClock(std::function<bool()> when, long long seconds)
        : when_(std::move(when)), step_(seconds) {}
    LocalTime Now() const override;
    void Sleep(std::chrono::milliseconds duration) const override;

  private:
    const std::function<bool()> when_;
    const std::chrono::seconds step_;
    mutable std::atomic<bool> stepped_{false};
};

struct ProgramResult {
    int status = -1;
    std::string out;  // standard output and standard error together
};

// Runs `argv` (in `workDir` when one is given) with its output and errors written to
// `outFile`, waits for it, and gives its exit status and that output.
ProgramResult RunCapturing(const std::vector<std::string>& argv, const std::string& outFile,
                           const std::string& workDir = {});

// For RunShell scripts: a shell function `processes` that prints how many running processes'
// command lines hold the regular expression given to the script as $3 (written so that it does
// not match itself, e.g. "[p]g_dump"). It reads /proc, which every Linux has.
inline constexpr const char* kCountProcesses =
    "pattern=\"$3\"\n"
    "processes() { for f in /proc/[0-9]*/cmdline; do tr '\\0' ' ' < \"$f\" 2>/dev/null; echo; done"
    " | grep -c \"$pattern\"; }\n";

// A program folder for runs of the executable under test, below a fresh temporary folder:
// `home` (settings, list, logs) and the backup folder `bak`, both made, with "BackupPath" set to
// `bak` and no window ("HideForm" N), so that nothing a run writes lands outside the folder.
class ProgramHome {
  public:
    ProgramHome() { WriteSettings(); }

    // Makes both folders and writes those two settings (again, after a test has put the folder
    // on another file system).
    void WriteSettings() const;
    // PostgreSQL backups with the cluster's pg_dump, on its host and port.
    void UseCluster(const PgCluster& pg) const;
    // One setting of the "Param" section.
    void Param(const std::string& key, const std::string& value) const;
    // The backup list file: `entries`, whose passwords are given in the clear and stored
    // scrambled with the default key, then `extra` as it stands.
    void List(std::vector<BackupEntry> entries, const std::string& extra = "") const;
    // Runs the program on this folder with one mode ("--run-now", "--drill", ...); the output
    // is kept in the temporary folder.
    ProgramResult Run(const std::string& mode) const;
    // Runs the program's command line with one mode in a child of this test process (forked,
    // not started anew), its time taken from `clock`: the way a test decides when the program's
    // time limits pass. Output and errors together, as Run gives them.
    ProgramResult RunWithClock(const std::string& mode, const Clock& clock) const;
    // Runs `sh -c script` with the program in $1, the program folder in $2 and `extra` in $3;
    // output and errors together.
    ProgramResult RunShell(const std::string& script, const std::string& extra = "") const;
    // The run log, as UTF-8.
    std::string LogText() const;
    // The day folder a run made below `folder` (its one-character name); empty when none.
    static std::string DayFolder(const std::string& folder);

    TempDir dir;
    const std::string home = dir.File("home");
    const std::string bak = dir.File("bak");
};

// Tests that run the program against the shared cluster: a ProgramHome whose PostgreSQL backups
// use the cluster's pg_dump, host and port, and a login role (made afresh) for the entries.
class PgProgramTest : public ::testing::Test, protected ProgramHome {
  protected:
    PgProgramTest(std::string login, std::string password)
        : login_(std::move(login)), password_(std::move(password)) {}
    void SetUp() override;
    // The program's run, not ::testing::Test's.
    using ProgramHome::Run;

    // A database with a table "items" of `rows` rows that the login may read.
    void SampleDb(const std::string& name, int rows = 50) const;
    // The list with one PostgreSQL entry for `database` and this test's login.
    void ListDatabase(const std::string& database) const;
    // A stand-in for pg_dump (a test fake) beside the real pg_restore, set as "PG_Dump"; `body`
    // runs with the real pg_dump in $REAL and the archive (the argument after -f: the file the
    // program made, handed over open as /dev/fd/N) in $out.
    void FakePgDump(const std::string& body) const;
    // A whole, readable archive.
    bool ArchiveReads(const std::string& file) const;

    PgCluster* pg = nullptr;

  private:
    const std::string login_, password_;
};

}  // namespace vorlund::test
