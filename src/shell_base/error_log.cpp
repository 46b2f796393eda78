#include "shell_base/error_log.h"

#include "shell_base/globals.h"
#include "util/clock.h"
#include "util/text_file.h"

namespace vorlund {
namespace {
// The error log's file and environment. Set at start-up before any other thread runs, read
// afterwards; a path that is never destroyed, so a thread still trapping an error at exit
// finds it.
struct ErrorLogFile {
    platform::Env* env = nullptr;
    std::string path;
};
ErrorLogFile& TheErrorLogFile() {
    static ErrorLogFile* const file = new ErrorLogFile;
    return *file;
}

void AppendEntry(const std::string& label, const RunError& error) {
    IgnoreErrors([&] {
        const ErrorLogFile& file = TheErrorLogFile();
        if (file.env == nullptr || file.path.empty()) return;
        AppendLogText(*file.env, file.path, ErrorEntry(label, error));
    });
}
}  // namespace

void SetErrorLogFile(platform::Env& env, const std::string& path) {
    TheErrorLogFile() = ErrorLogFile{&env, path};
}

void ClearErrorLogFile() { TheErrorLogFile() = ErrorLogFile{}; }

std::string ErrorEntryText(const std::string& label, const RunError& error) {
    const std::string crlf(kCrLf);
    // A number that is not negative carries a blank of its own in front, like Str$().
    const std::string number = (error.Number() >= 0 ? " " : "") + std::to_string(error.Number());
    return "處理程序: (" + label + ")" + crlf + "執行錯誤, 代碼: " + number + crlf +
           "訊息: " + crlf + "     " + ToCrLf(error.Description()) + crlf + crlf;
}

std::string ErrorEntry(const std::string& label, const RunError& error) {
    return "**記錄時間 - " + FormatTime(GetClock().Now(), "YY/MM/DD, HH:NN:SS ") +
           std::string(kCrLf) + ErrorEntryText(label, error);
}

void ErrLog(const std::string& label, const RunError& error) { ErrLogBox(label, error); }

void ErrLogQuiet(const std::string& label, const RunError& error) { AppendEntry(label, error); }

BoxAnswer ErrLogBox(const std::string& label, const RunError& error) {
    IgnoreErrors([] { Ui().Beep(1); });
    AppendEntry(label, error);
    IgnoreErrors([&] {
        Ui().ShowWarningBox(ErrorEntryText(label, error), kProgramTitle, BoxIcon::Warning);
    });
    IgnoreErrors([] { Ui().SetBusyPointer(false); });
    return BoxAnswer::Ok;
}

}  // namespace vorlund
