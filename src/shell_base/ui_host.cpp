#include "shell_base/ui_host.h"

#include <iostream>

#include "util/path_helpers.h"

namespace vorlund {
namespace {
ConsoleUiHost gDefaultHost;
UiHost* gHost = &gDefaultHost;
thread_local UiHost* tThreadHost = nullptr;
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

UiHost& Ui() { return tThreadHost ? *tThreadHost : *gHost; }
void SetUiHost(UiHost* host) { gHost = host ? host : &gDefaultHost; }
void SetThreadUiHost(UiHost* host) { tThreadHost = host; }
UiHost* ThreadUiHost() { return tThreadHost; }

}  // namespace vorlund
