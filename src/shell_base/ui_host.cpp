#include "shell_base/ui_host.h"

#include <iostream>

#include "util/path_helpers.h"

namespace vorlund {
namespace {
// The installed host; nullptr: the quiet console host.
UiHost* gHost = nullptr;
thread_local UiHost* tThreadHost = nullptr;
// Set once by main before any other thread starts.
void (*gProgramEnd)(int exitCode) = nullptr;

UiHost& DefaultHost() {
    // Never destroyed: a thread still running at exit may report through it.
    static ConsoleUiHost* const host = new ConsoleUiHost;
    return *host;
}
}  // namespace

void ConsoleUiHost::ShowWarningBox(const std::string& text, const std::string& caption, BoxIcon) {
    std::cerr << "[" << caption << "] " << text << std::endl;
}

BoxAnswer ConsoleUiHost::AskYesNo(const std::string& text, const std::string& caption,
                                  BoxAnswer headlessAnswer) {
    std::cerr << "[" << caption << "] " << text << " -> "
              << (headlessAnswer == BoxAnswer::Yes ? "Yes" : "No") << std::endl;
    return headlessAnswer;
}

bool ConsoleUiHost::InputText(const std::string&, const std::string&, bool, std::string&) {
    return false;  // nobody to ask
}

void ConsoleUiHost::ShowStatus(const std::string& text, int) {
    if (echoRunLog_ && !text.empty() && text != lastStatus_) {
        std::cout << EscapeControlChars(text) << std::endl;
    }
    lastStatus_ = text;
}

void ConsoleUiHost::RunLogRowAdded(const std::string& fileText) {
    if (echoRunLog_) std::cout << EscapeControlChars(fileText) << std::endl;
}

void UiHost::EndProgram(int exitCode) {
    if (gProgramEnd) gProgramEnd(exitCode);
}

UiHost& Ui() {
    if (tThreadHost) return *tThreadHost;
    return gHost ? *gHost : DefaultHost();
}
void SetUiHost(UiHost* host) { gHost = host; }
void SetThreadUiHost(UiHost* host) { tThreadHost = host; }
UiHost* ThreadUiHost() { return tThreadHost; }
void SetProgramEnd(ProgramEnd end) { gProgramEnd = end; }

}  // namespace vorlund
