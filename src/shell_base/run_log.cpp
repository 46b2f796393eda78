#include "shell_base/run_log.h"

#include <algorithm>

#include "platform/env.h"
#include "shell_base/error_log.h"
#include "shell_base/owner_thread.h"
#include "shell_base/ui_host.h"
#include "util/clock.h"
#include "util/path_helpers.h"
#include "util/process.h"
#include "util/settings_store.h"
#include "util/text_file.h"

namespace vorlund {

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
            WriteLog(text, LogFile());
        });
    });
}

std::string GetLogFile(const SettingsFile& settings, const std::string& runLogFile) {
    std::string result = runLogFile;
    TrapErrors("fmVorlund_GetLogFile", ErrorReport::Box, [&] {
        std::string folder = TrimText(settings.Read("PARAM", "LogPath"));
        while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
            folder.pop_back();
        if (folder.empty() || folder == GetPath(runLogFile)) return;
        // The operator chose a folder for the run log: the lines go there, under the same file
        // name as in the program folder. A folder that does not exist makes the write fail,
        // which WriteLog reports and covers.
        result = folder + platform::kPathSeparator + GetFileName(runLogFile);
    });
    return result;
}

std::string RunLog::LogFile() const {
    return GetLogFile(SettingsFile(env_, files_.settings), files_.runLog);
}

void RunLog::WriteLog(const std::string& text, const std::string& path) {
    const std::string& ownFile = files_.runLog;
    // Every run-log line goes to the one file the grid's lines go to, so the operator's log
    // folder holds the whole story of a run.
    const std::string target = path.empty() ? LogFile() : path;
    // One call, one line: a name or message holding a line break or a terminal control must
    // not forge lines of its own.
    const std::string line = FormatTime(clock_.Now(), "YYYY-MM-DD HH:NN:SS") + " => " +
                             EscapeControlChars(text) + std::string(kCrLf);
    bool written = TrapErrors("WriteLog", ErrorReport::Quiet, [&] {
        if (target.empty()) throw RunError(kErrPathNotFound, "no run-log file");
        AppendLogText(env_, target, line);
    });
    // A line meant for the operator's log folder is not lost when that folder is unusable: it
    // goes to the program's own run-log file, after the error entry that tells why.
    if (!written && target != ownFile && !ownFile.empty()) {
        try {
            AppendLogText(env_, ownFile, line);
            written = true;
        } catch (...) {
            // Counted below as a lost line.
        }
    }
    if (!written) ++linesLost_;
}

void WriteTEXT(platform::Env& env, const std::string& text, const std::string& path) {
    TrapErrors("WriteTEXT", ErrorReport::Box,
               [&] { AppendAnsiText(env, path, text + std::string(kCrLf)); });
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
