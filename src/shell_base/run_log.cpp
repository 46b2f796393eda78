#include "shell_base/run_log.h"

#include <algorithm>
#include <atomic>

#include "platform/env.h"
#include "platform/platform.h"
#include "shell_base/error_log.h"
#include "shell_base/globals.h"
#include "shell_base/owner_thread.h"
#include "shell_base/ui_host.h"
#include "util/clock.h"
#include "util/path_helpers.h"
#include "util/process.h"
#include "util/settings_store.h"
#include "util/text_file.h"

namespace vorlund {

namespace {
// Lines that reached no file: a run that lost one cannot be told apart from one that never
// happened, so the command line's run reports it as a failure.
std::atomic<unsigned long> gRunLogLinesLost{0};
}  // namespace

size_t RunLogModel::Add(RunLogRow row) {
    auto firstOrdinary =
        std::find_if(rows_.begin(), rows_.end(), [](const RunLogRow& r) { return !r.Important(); });
    size_t index = static_cast<size_t>(firstOrdinary - rows_.begin());
    rows_.insert(firstOrdinary, std::move(row));
    if (onInserted) onInserted(index);
    return index;
}

size_t RunLogModel::CountMessage(const std::string& msg) const {
    return static_cast<size_t>(std::count_if(rows_.begin(), rows_.end(),
                                             [&](const RunLogRow& r) { return r.msg == msg; }));
}

std::string RunLogFileText(const std::string& kind, const std::string& dbType,
                           const std::string& dbName, const std::string& msg) {
    std::string text = kind;
    if (!dbType.empty()) text += "," + dbName + "(" + dbType + ")";
    if (!msg.empty()) text += "," + msg;
    return text;
}

void RunLog::WriteFGLog(const std::string& kind, const std::string& dbType,
                        const std::string& dbName, const std::string& msg) {
    // The grid and the screen belong to one thread; an entry backing up on a worker
    // thread waits here until its row is in, so its rows keep their order.
    OnOwnerThread([&] {
        TrapErrors("fmVorlund_WriteFGLog", ErrorReport::Box, [&] {
            RunLogRow row{kind, FormatTime(clock_.Now(), "YYYY/MM/DD HH:NN:SS"), dbType, dbName,
                          msg};
            rows_.Add(std::move(row));
            const std::string text = RunLogFileText(kind, dbType, dbName, msg);
            ui_.RunLogRowAdded(text);
            WriteLog(env_, text, GetLogFile());
        });
    });
}

std::string GetLogFile() {
    std::string result = gLogFile;
    TrapErrors("fmVorlund_GetLogFile", ErrorReport::Box, [&] {
        std::string folder = TrimText(ReadINI(gIniFile, "PARAM", "LogPath"));
        while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
            folder.pop_back();
        if (folder.empty() || folder == GetPath(gLogFile)) return;
        // The operator chose a folder for the run log: the lines go there, under the same file
        // name as in the program folder. A folder that does not exist makes the write fail,
        // which WriteLog reports and covers.
        result = folder + platform::kPathSeparator + GetFileName(gLogFile);
    });
    return result;
}

void WriteLog(const std::string& text, const std::string& path) {
    WriteLog(platform::DefaultEnv(), text, path);
}

void WriteLog(platform::Env& env, const std::string& text, const std::string& path) {
    // Every run-log line goes to the one file the grid's lines go to, so the operator's log
    // folder holds the whole story of a run.
    const std::string target = path.empty() ? GetLogFile() : path;
    // One call, one line: a name or message holding a line break or a terminal control must
    // not forge lines of its own.
    const std::string line = FormatTime(GetClock().Now(), "YYYY-MM-DD HH:NN:SS") + " => " +
                             EscapeControlChars(text) + std::string(kCrLf);
    bool written = TrapErrors("WriteLog", ErrorReport::Quiet, [&] {
        if (target.empty()) throw RunError(kErrPathNotFound, "no run-log file");
        AppendLogText(env, target, line);
    });
    // A line meant for the operator's log folder is not lost when that folder is unusable: it
    // goes to the program's own run-log file, after the error entry that tells why.
    if (!written && target != gLogFile && !gLogFile.empty()) {
        try {
            AppendLogText(env, gLogFile, line);
            written = true;
        } catch (...) {
            // Counted below as a lost line.
        }
    }
    if (!written) ++gRunLogLinesLost;
}

unsigned long RunLogLinesLost() { return gRunLogLinesLost.load(); }

void WriteTEXT(const std::string& text, const std::string& path) {
    TrapErrors("WriteTEXT", ErrorReport::Box,
               [&] { AppendAnsiText(path, text + std::string(kCrLf)); });
}

void RunLog::DispElaMsg(const std::string& msg, int beeps) {
    OnOwnerThread([&] {
        TrapErrors("DispElaMsg", ErrorReport::Box, [&] {
            ui_.ShowStatus(msg, 100);
            ui_.PumpMessages();
            if (beeps > 0) ui_.Beep(beeps);
            clock_.Sleep(std::chrono::milliseconds(200));
            ui_.ShowStatus(msg, 0);
        });
    });
}

}  // namespace vorlund
