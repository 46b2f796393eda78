/*
 * Carries out the core's UiHost requests with Qt widgets. Boxes are QMessageBoxes parented to the
 * main window and run through ExecModal. Messages and confirmations go to the frmSure form, and
 * typed input goes to the frmANumKey keypad. The main window and status panel are held by
 * QPointer, so once they are destroyed, EnableMainWindow and ShowStatus do nothing. QtHost hands
 * out the one instance.
 */
#include "app/gui/qt_ui_host.h"

#include <QApplication>
#include <QMessageBox>

#include "dialogs/gui/frm_num_key.h"
#include "dialogs/gui/frm_sure.h"
#include "dialogs/gui/modal_seam.h"
#include "util/gui/status_panel.h"
#include "util/gui/window_helpers.h"

namespace vorlund::gui {

void QtUiHost::Beep(int times) {
    // Each beep is counted, so BeepCount reports the total across calls.
    for (int i = 0; i < times; ++i) {
        ++beeps_;
        QApplication::beep();
    }
}

void QtUiHost::ShowWarningBox(const std::string& text, const std::string& caption, BoxIcon icon) {
    QMessageBox box(mainWindow_);
    box.setObjectName(QStringLiteral("MsgBox"));
    box.setWindowTitle(Q(caption));
    box.setText(Q(text));
    box.setFont(MingFont(12));
    // Any icon value not listed falls back to Information.
    box.setIcon(icon == BoxIcon::Critical   ? QMessageBox::Critical
                : icon == BoxIcon::Warning  ? QMessageBox::Warning
                : icon == BoxIcon::Question ? QMessageBox::Question
                                            : QMessageBox::Information);
    box.setStandardButtons(QMessageBox::Ok);
    ExecModal(&box);
}

// The headless answer is ignored, because the box is always shown.
BoxAnswer QtUiHost::AskYesNo(const std::string& text, const std::string& caption, BoxAnswer) {
    QMessageBox box(mainWindow_);
    box.setObjectName(QStringLiteral("MsgBox"));
    box.setWindowTitle(Q(caption));
    box.setText(Q(text));
    box.setFont(MingFont(12));
    box.setIcon(QMessageBox::Question);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // No is the default, so pressing Enter does not confirm.
    box.setDefaultButton(QMessageBox::No);
    ExecModal(&box);
    // Closing the box without pressing Yes (for example, with Escape) counts as No.
    return box.clickedButton() == box.button(QMessageBox::Yes) ? BoxAnswer::Yes : BoxAnswer::No;
}

bool QtUiHost::InputText(const std::string& prompt, const std::string&, bool secret,
                         std::string& value) {
    // Passwords and codes may hold letters: the letter keypad takes both.
    return secret ? frmANumKey().EnterPWD(value) : frmANumKey().ShowInput2(value, prompt, value);
}

void QtUiHost::SetBusyPointer(bool busy) {
    // Qt stacks override cursors, so repeated calls with the same state are ignored; each set is
    // then matched by exactly one restore.
    if (busy == busy_) return;
    busy_ = busy;
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

// Handles the events pending now, once, without waiting for more.
void QtUiHost::PumpMessages() { QCoreApplication::processEvents(); }

void QtUiHost::EnableMainWindow(bool enabled) {
    if (mainWindow_) mainWindow_->setEnabled(enabled);
}

void QtUiHost::SetStatusPanel(StatusPanel* panel) { panel_ = panel; }

void QtUiHost::TrayMessage(const std::string& title, const std::string& text) {
    if (trayMessage) trayMessage(Q(title), Q(text));
}

void QtUiHost::ShowStatus(const std::string& text, int floodPercent) {
    if (!panel_) return;
    panel_->SetText(Q(text));
    panel_->SetFlood(floodPercent);
}

void QtUiHost::ShowMsg(const std::string& text, const std::string& title) {
    // frmSure's result is discarded here; ConfirmMsg is the same call with "Y" and returns it.
    frmSure().ShowMsg(text, title, "N", nullptr, "確定", "取消", false);
}

bool QtUiHost::ConfirmMsg(const std::string& text, const std::string& title, bool) {
    return frmSure().ShowMsg(text, title, "Y", nullptr, "確定", "取消", false);
}

QtUiHost& QtHost() {
    // Never destroyed: Qt objects must not be torn down after the application object.
    static QtUiHost* const host = new QtUiHost;
    return *host;
}

}  // namespace vorlund::gui
