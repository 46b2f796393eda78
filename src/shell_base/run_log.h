// The run log: the rows of the run-log grid (important rows on top), the run-log file lines,
// the batch-file writer and the status panel notices.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "shell_base/program_files.h"

namespace vorlund {

// Kind of the rows that stay on top, in red.
inline constexpr const char* kKindImportant = "重要訊息";
// Message an engine writes when a backup is complete.
inline constexpr const char* kMsgBackupDone = "備份完成";

struct RunLogRow {
    std::string kind;
    std::string time;  // "YYYY/MM/DD HH:mm:SS"
    std::string dbType;
    std::string dbName;
    std::string msg;
    bool Important() const { return kind == kKindImportant; }
};

// The rows of the run-log grid, as the main window shows them. Rows are never removed.
class RunLogModel {
  public:
    // Inserts by the ordering rule: important rows stay on top in the order written; every
    // other row goes directly below them (newest ordinary row first). Returns the index.
    size_t Add(RunLogRow row);
    const std::vector<RunLogRow>& Rows() const { return rows_; }
    size_t Count() const { return rows_.size(); }
    // How many rows carry `msg` as their message.
    size_t CountMessage(const std::string& msg) const;
    void Clear() { rows_.clear(); }
    // Called after each insert with the row's index (the window's table model listens).
    std::function<void(size_t)> onInserted;

  private:
    std::vector<RunLogRow> rows_;
};

// The file text of a grid line: kind[,name(type)][,msg].
std::string RunLogFileText(const std::string& kind, const std::string& dbType,
                           const std::string& dbName, const std::string& msg);

class UiHost;
class Clock;
class SettingsFile;
namespace platform {
class Env;
}

// The run log of one application: its grid rows and the writers that add to them, to the
// run-log file and to the screen.
class RunLog {
  public:
    // The run-log file is written through `env`; `files` (kept by the caller for as long as
    // the object lives) names it and the settings file that may move it.
    RunLog(UiHost& ui, const Clock& clock, platform::Env& env, const ProgramFiles& files)
        : ui_(ui), clock_(clock), env_(env), files_(files) {}
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    RunLogModel& Rows() { return rows_; }
    const RunLogModel& Rows() const { return rows_; }

    // One grid row and one run-log file line (to GetLogFile()). Errors: ErrLog
    // "fmVorlund_WriteFGLog".
    void WriteFGLog(const std::string& kind, const std::string& dbType = {},
                    const std::string& dbName = {}, const std::string& msg = {});

    // Shows `msg` in the status panel, flashes its flood bar, beeps `beeps` times and waits
    // 0.2 s. Errors: ErrLog "DispElaMsg".
    void DispElaMsg(const std::string& msg, int beeps = 2);

    // The file that takes the grid's lines (GetLogFile of this application's files).
    std::string LogFile() const;

    // Appends "YYYY-MM-DD HH:MM:SS => " + text + CR LF to `path` (default LogFile(), the file
    // of the grid's lines). A symbolic link at the file's name is refused, never followed.
    // Errors: ErrLogQuiet "WriteLog"; a line meant for another file than the program's own
    // run-log file then goes to that file.
    void WriteLog(const std::string& text, const std::string& path = {});
    // How many lines WriteLog could write to no file since the object was made.
    unsigned long LinesLost() const { return linesLost_.load(); }

  private:
    UiHost& ui_;
    const Clock& clock_;
    platform::Env& env_;
    const ProgramFiles& files_;
    RunLogModel rows_;
    // Lines that reached no file: a run that lost one cannot be told apart from one that
    // never happened, so the command line's run reports it as a failure.
    std::atomic<unsigned long> linesLost_{0};
};

// The file that takes the grid's lines: `runLogFile` (the program's own) while "LogPath" of
// `settings` is empty or the program folder; otherwise the program's log file name inside the
// "LogPath" folder.
std::string GetLogFile(const SettingsFile& settings, const std::string& runLogFile);

// Appends text + CR LF to `path`, through `env`. Errors: ErrLog "WriteTEXT".
void WriteTEXT(platform::Env& env, const std::string& text, const std::string& path);

}  // namespace vorlund
