// What the core asks of the screen, done with the program's windows: warning boxes, the
// message window frmSure, the keypads for typed answers, the busy pointer and the main window.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "shell_base/ui_host.h"

namespace vorlund::gui {

class StatusPanel;

class QtUiHost : public UiHost {
  public:
    void Beep(int times) override;
    void ShowWarningBox(const std::string& text, const std::string& caption, BoxIcon icon) override;
    BoxAnswer AskYesNo(const std::string& text, const std::string& caption,
                       BoxAnswer headlessAnswer) override;
    bool InputText(const std::string& prompt, const std::string& caption, bool secret,
                   std::string& value) override;
    void SetBusyPointer(bool busy) override;
    void PumpMessages() override;
    void EnableMainWindow(bool enabled) override;
    void ShowStatus(const std::string& text, int floodPercent) override;
    void TrayMessage(const std::string& title, const std::string& text) override;
    void ShowMsg(const std::string& text, const std::string& title) override;
    bool ConfirmMsg(const std::string& text, const std::string& title,
                    bool headlessAnswer) override;

    void SetMainWindow(QWidget* window) { mainWindow_ = window; }
    void SetStatusPanel(StatusPanel* panel);
    // Shows a balloon from the main window's notification-area icon (set by the window; unset
    // or without an icon: nothing is shown).
    std::function<void(const QString& title, const QString& text)> trayMessage;
    int BeepCount() const { return beeps_; }
    bool Busy() const { return busy_; }

  private:
    QPointer<QWidget> mainWindow_;
    QPointer<StatusPanel> panel_;
    int beeps_ = 0;
    bool busy_ = false;
};

// The process's one Qt host.
QtUiHost& QtHost();

}  // namespace vorlund::gui
