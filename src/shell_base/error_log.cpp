#include "shell_base/error_log.h"

#include "shell_base/globals.h"
#include "util/clock.h"
#include "util/text_file.h"

namespace vorlund {
namespace {
platform::Env* gErrorLogEnv = nullptr;

void AppendEntry(const std::string& label, const RunError& error) {
    IgnoreErrors([&] {
        if (gErrFile.empty()) return;
        AppendLogText(gErrorLogEnv ? *gErrorLogEnv : platform::DefaultEnv(), gErrFile,
                      ErrorEntry(label, error));
    });
}
}  // namespace

void SetErrorLogEnv(platform::Env* env) { gErrorLogEnv = env; }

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
