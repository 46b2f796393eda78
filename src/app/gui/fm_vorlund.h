// The program's main window: header band, the three tabs (run log, settings, other), the
// status band, the two timers that drive the scheduler, and the notification-area icon.
// It shows the core's models and calls the core's routines; the rules live in the core.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/gui/restore_console.h"
#include "backup/pg_restore.h"
#include "dialogs/gui/pickers.h"

class QAction;
class QCheckBox;
class QMenu;
class QPoint;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSystemTrayIcon;
class QTabWidget;
class QTableView;
class QTimer;

namespace vorlund {
class App;
}

namespace vorlund::gui {

class StatusPanel;
class RunLogTableModel;
class BackupListTableModel;
class RestoreConsole;
class FmSizeChart;

// The notification code of a released left button, as the icon reports it.
inline constexpr int kTrayLeftButtonUp = 514;

// The columns that give way in the grids: the database name of the run log and of the list.
inline constexpr int kRunLogNameColumn = 3;
inline constexpr int kListNameColumn = 1;

class FmVorlund : public QMainWindow {
    Q_OBJECT
  public:
    explicit FmVorlund(App& app, QWidget* parent = nullptr);
    ~FmVorlund() override;

    // The load handling: header texts, user name, version in the status panel, InitForm, then
    // minimised (`minimise` false keeps the window up, for tests and screenshots).
    void Form_Load(bool minimise = true);
    void InitForm();

    // Handlers, public so the tray, the tests and the front can reach them.
    void Frame1_MouseDown(int code);
    void cmdExit_Click();
    void cmdNewSetting_Click();
    void cmdDeleteSetting_Click();
    void fgDBList_Click();
    void cmdBackupTime_Click();
    void cmdBackupDir_Click();
    void cmdBackupDir2_Click();
    void cmdLogPath_Click();
    void cmdPG_Dump_Click();
    void cmdSQLDMO_Click();
    void cmdRestorePG_Click();
    // "還原演練": the restore drill of the list's chosen entry, its rows in the run log.
    void cmdDrill_Click();
    // The size history chart of list row `row` (from the list's menu or a double click on its
    // health columns).
    void ShowSizeHistory(size_t row);

    // The icon, when one was added (no tray on the desktop: never).
    QSystemTrayIcon* TrayIcon() const { return trayIcon_; }
    RestoreConsole* Console() const { return console_; }
    CommonDialog& CommonDialog1() { return commonDialog1_; }

    // Seams: how the process ends (the real one never returns), whether the desktop has a
    // tray, and how the restore reaches a terminal.
    std::function<void()> endProcess;
    std::function<bool()> trayAvailable;
    std::function<bool(const RestorePlan&)> runRestoreInTerminal;
    // How the list's menu is shown and answered (tests pick an action without a popup).
    std::function<QAction*(QMenu& menu, const QPoint& globalPos)> execMenu;
    // How the icon shows a balloon (tests record it; offscreen there is no balloon to see).
    std::function<void(const QString& title, const QString& text)> showTrayMessage;

    // Mirrors the scheduler's state onto the timers, buttons and clock.
    void SyncScheduler();
    // Puts the job parameters into their boxes.
    void SyncParams();
    // Reads the entries' health again: the list's health columns and the overdue panel.
    void RefreshHealth();
    // Both grids' columns fitted to their width (FitColumnsToGrid).
    void FitGrids();

  protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildHeader(QWidget* parent);
    void BuildTabs();
    void BuildStatusBand(QWidget* parent);
    void AddTrayIcon();
    void RemoveTrayIcon();
    void FolderCommand(int which);
    void ToolCommand(int which);
    std::optional<size_t> CurrentListRow() const;
    void fgDBList_ContextMenu(const QPoint& pos);
    std::string SelectedType() const;

    App& app_;
    QLabel* lblHead_[3] = {};
    QTabWidget* tabPage_ = nullptr;
    QPushButton* cmdStart_ = nullptr;
    QPushButton* cmdStop_ = nullptr;
    QTableView* fgSysLog_ = nullptr;
    QFrame* frame1_ = nullptr;
    QPushButton* cmdBackupTime_ = nullptr;
    QLineEdit* txtBackupTime_ = nullptr;
    QCheckBox* chkHideInTray_ = nullptr;
    QPushButton* cmdBackupDir_ = nullptr;
    QLineEdit* txtBackupPath_ = nullptr;
    QRadioButton* optDBType_[3] = {};
    QPushButton* cmdNewSetting_ = nullptr;
    QPushButton* cmdDeleteSetting_ = nullptr;
    QTableView* fgDBList_ = nullptr;
    QPushButton* cmdLogPath_ = nullptr;
    QLineEdit* txtLogPath_ = nullptr;
    QPushButton* cmdPG_Dump_ = nullptr;
    QLineEdit* txtPG_Dump_ = nullptr;
    QLabel* lblMessage_ = nullptr;
    QCheckBox* chkNoStoreDD_ = nullptr;
    QPushButton* cmdRestorePG_ = nullptr;
    QPushButton* cmdDrill_ = nullptr;
    QPushButton* cmdSQLDMO_ = nullptr;
    QLineEdit* txtSQLDMO_ = nullptr;
    QPushButton* cmdBackupDir2_ = nullptr;
    QLineEdit* txtBackupPath2_ = nullptr;
    QTimer* timerStart_ = nullptr;
    QTimer* timer1_ = nullptr;
    QLabel* lblMode_ = nullptr;
    StatusPanel* elaMsg_ = nullptr;
    QLabel* lblStatus_ = nullptr;
    QLabel* lblOverdue_ = nullptr;
    QPushButton* cmdExit_ = nullptr;

    RunLogTableModel* runLogModel_ = nullptr;
    BackupListTableModel* listModel_ = nullptr;
    QSystemTrayIcon* trayIcon_ = nullptr;
    QPointer<RestoreConsole> console_;
    FmSizeChart* sizeChart_ = nullptr;
    CommonDialog commonDialog1_;
    // A key of fgDBList is being handled: a row it makes current is shown as a click would.
    bool listKeyDown_ = false;
};

}  // namespace vorlund::gui
