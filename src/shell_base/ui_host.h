// What the core asks of the screen: beeps, warning and question boxes, the busy pointer,
// letting window messages run, the main window's enabled state and the status panel. The Qt
// window, the headless front and the tests each implement it.
#pragma once

#include <string>
#include <vector>

namespace vorlund {

enum class BoxIcon { Information, Warning, Critical, Question };

// Answers of a box, numbered as the classic message-box answers.
enum class BoxAnswer { Ok = 1, Cancel = 2, Yes = 6, No = 7 };

class UiHost {
  public:
    virtual ~UiHost() = default;

    virtual void Beep(int times) = 0;
    // A modal box with an OK button. Headless hosts print it and return at once.
    virtual void ShowWarningBox(const std::string& text, const std::string& caption,
                                BoxIcon icon) = 0;
    // A modal Yes/No question; headless hosts answer `headlessAnswer`.
    virtual BoxAnswer AskYesNo(const std::string& text, const std::string& caption,
                               BoxAnswer headlessAnswer) = 0;
    // Asks for a text (password input box). Returns false when cancelled.
    virtual bool InputText(const std::string& prompt, const std::string& caption, bool secret,
                           std::string& value) = 0;
    virtual void SetBusyPointer(bool busy) = 0;
    // Lets pending window messages run (repaint, timers, clicks).
    virtual void PumpMessages() = 0;
    virtual void EnableMainWindow(bool enabled) = 0;
    // Status panel: text and flood bar (0–100 percent).
    virtual void ShowStatus(const std::string& text, int floodPercent) = 0;
    // A run-log grid row was added (the headless front prints it).
    virtual void RunLogRowAdded(const std::string& fileText) {}
    // A short notice from the notification-area icon (a balloon); hosts without an icon show
    // nothing, since the same news is in the run log.
    virtual void TrayMessage(const std::string& title, const std::string& text) {}
    // The message window with one OK button (title "訊息視窗" in this program).
    virtual void ShowMsg(const std::string& text, const std::string& title) {
        ShowWarningBox(text, title, BoxIcon::Information);
    }
    // The message window with OK and Cancel; true for OK. Headless hosts answer
    // `headlessAnswer`.
    virtual bool ConfirmMsg(const std::string& text, const std::string& title,
                            bool headlessAnswer) {
        return AskYesNo(text, title, headlessAnswer ? BoxAnswer::Yes : BoxAnswer::No) ==
               BoxAnswer::Yes;
    }
    // Ends the program at once with `exitCode`, no further clean-up: a routine that cannot go
    // on without what it failed to open has told the operator why. Ends it through the program
    // end that main installed (SetProgramEnd); where there is none, or where a host only notes
    // the call (tests), it returns and the caller gives up without another word.
    virtual void EndProgram(int exitCode);
};

// A host that shows nothing and never blocks: boxes and run-log rows go to the standard
// streams. Used by the command-line modes and as the default before any front is set.
class ConsoleUiHost : public UiHost {
  public:
    explicit ConsoleUiHost(bool echoRunLog = false) : echoRunLog_(echoRunLog) {}
    void Beep(int times) override {}
    void ShowWarningBox(const std::string& text, const std::string& caption, BoxIcon icon) override;
    BoxAnswer AskYesNo(const std::string& text, const std::string& caption,
                       BoxAnswer headlessAnswer) override;
    bool InputText(const std::string& prompt, const std::string& caption, bool secret,
                   std::string& value) override;
    void SetBusyPointer(bool busy) override {}
    void PumpMessages() override {}
    void EnableMainWindow(bool enabled) override {}
    void ShowStatus(const std::string& text, int floodPercent) override;
    void RunLogRowAdded(const std::string& fileText) override;
    void SetEchoRunLog(bool echo) { echoRunLog_ = echo; }

  private:
    bool echoRunLog_;
    std::string lastStatus_;
};

// The host the core talks to. Never null: a quiet console host until a front sets its own; on
// a thread that has a host of its own (a worker that backs up a list entry), that one.
UiHost& Ui();
// Installs a host (not owned); nullptr restores the default console host.
void SetUiHost(UiHost* host);
// The host of the calling thread alone (not owned); nullptr: the process's host again.
void SetThreadUiHost(UiHost* host);
// The calling thread's own host, or nullptr when it has none.
UiHost* ThreadUiHost();

// How the program ends at once with an exit status. main installs it before anything runs;
// nothing below main ends the process itself.
using ProgramEnd = void (*)(int exitCode);
void SetProgramEnd(ProgramEnd end);

}  // namespace vorlund
