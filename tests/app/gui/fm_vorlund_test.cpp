/*
 * Drives the main backup window with Qt test events against an App built on a temporary program
 * folder and a fake clock, then checks what the window shows, what it writes to the settings and
 * list files, and what it logs. MainWindowTest's SetUp writes the settings and tool files the
 * window reads. Open() then builds the window with its exit and tray hooks replaced and loads it,
 * and tests click, type or fire its timers directly. Every modal window the code opens is answered
 * by an action queued beforehand with QueueModalAction, and the actions are taken in the order the
 * modals open. TearDown fails a test that leaves an action unused or meets a modal nobody queued
 * an answer for. HealthWindowTest and SizeChartTest add run records to check the health columns,
 * the overdue count and the size chart, and the parameterised suites cover missing tools and
 * backup-time input.
 */
#include "app/gui/fm_vorlund.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/app.h"
#include "app/gui/fm_size_chart.h"
#include "app/gui/grid_models.h"
#include "app/gui/qt_ui_host.h"
#include "app/gui/restore_console.h"
#include "backup/mdb_test_support.h"
#include "backup/overdue.h"
#include "backup/pg_backup.h"
#include "backup/pg_drill.h"
#include "backup/run_record.h"
#include "backup/size_history.h"
#include "backuplist/backup_list.h"
#include "backuplist/gui/fm_input_db_setting.h"
#include "backuplist/list_commands.h"
#include "backuplist/settings_commands.h"
#include "baselib/gui/frm_fg_date.h"
#include "dialogs/gui/frm_msg.h"
#include "dialogs/gui/frm_num_key.h"
#include "dialogs/gui/frm_sure.h"
#include "dialogs/gui/modal_seam.h"
#include "platform/platform.h"
#include "shell_base/globals.h"
#include "shell_base/run_log.h"
#include "support/odbc_env.h"
#include "support/program_folder.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"
#include "util/file_filter.h"
#include "util/gui/status_panel.h"
#include "util/settings_store.h"

namespace vorlund::gui {
namespace {
namespace fs = std::filesystem;

// A check result whose outcome is Reached and whose other fields keep their defaults; tests
// install it as app->dbExists so an added entry goes through without a question window.
DbCheckResult Reached() { return DbCheckResult{DbCheckOutcome::Reached}; }

// Creates the parent folders first, then writes `text` over any existing file; used both for empty
// marker files that only need to exist and for a shell script.
void Touch(const std::string& path, const std::string& text = "x") {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

// A real left click through QTest, so the widget gets press and release events and emits clicked
// as it would for the operator.
void ClickOn(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }

// The timer's interval is up: its own timer event, without waiting for it.
void Fire(QTimer* timer) {
    // Sending the event to a stopped timer would prove nothing, so the timer must be running; a
    // failed ASSERT returns from this helper only, and the calling test goes on.
    ASSERT_TRUE(timer->isActive());
    // QTimer treats a timer event carrying its own id as its interval ending and emits timeout at
    // once; a single-shot timer also stops, as it would after the real wait.
    QTimerEvent event(timer->timerId());
    QCoreApplication::sendEvent(timer, &event);
}

// A program folder of its own, the fake clock, tools present unless a test removes them, no
// tray unless a test asks for one; the window is built and loaded by Open().
class MainWindowTest : public ::testing::Test {
  protected:
    // The program files scope is created before the App, which is given the same files, and
    // TearDown releases it after the App.
    void SetUp() override {
        scope = std::make_unique<test::ProgramFilesScope>(files);
        // The calendar format and separator globals decide how dates appear in labels and grids,
        // such as the header date and the health columns' times.
        gCalendar = "YYYY/MM/DD";
        gDateSep = "/";
        app = std::make_unique<App>(QtHost(), clock, platform::DefaultEnv(), files);
        // No database check is installed; tests that add PostgreSQL or SQL Server entries set
        // their own before clicking.
        app->dbExists = nullptr;
        // Answers or unexpected modals left from an earlier test would otherwise be used or
        // counted here.
        ClearModalActions();
        ClearUnexpectedModals();
        // Backup settings go in the "Param" section, and the folder is created too, so the folder
        // browser can open in it.
        Param("BackupPath", dir.File("bak"));
        fs::create_directories(dir.File("bak"));
        Param("HideForm", "N");
        Param("BackupTime", "05:00");
        // The fake clock stands after the backup time: no catch-up run in these window tests.
        Param("CatchUp", "N");
        // Both tool files exist and their paths are written under "PARAM", so start-up logs no
        // missing-tool rows and all three database types are enabled, unless a test points a path
        // elsewhere.
        Touch(dir.File("tools/pg_dump"));
        Touch(dir.File("tools/libtdsodbc.so"));
        WriteINI(platform::DefaultEnv(), files.settings, "PARAM", "PG_Dump",
                 dir.File("tools/pg_dump"));
        WriteINI(platform::DefaultEnv(), files.settings, "PARAM", "SQLDMO",
                 dir.File("tools/libtdsodbc.so"));
    }
    void TearDown() override {
        // The window was built from *app, so it is destroyed first, and the modal checks follow
        // its destruction.
        window.reset();
        // Every answer queued with QueueModalAction must have met its modal, and no modal may have
        // opened without one; the joined list names the modals that did.
        EXPECT_EQ(PendingModalActions(), 0u);
        EXPECT_TRUE(UnexpectedModals().isEmpty()) << UnexpectedModals().join(", ").toStdString();
        app.reset();
        scope.reset();
    }
    // Writes to the "Param" section, which holds the window's backup settings; the tool paths go
    // to "PARAM" through WriteINI directly.
    void Param(const std::string& key, const std::string& value) {
        WriteINI(platform::DefaultEnv(), files.settings, "Param", key, value);
    }
    // Form_Load reads the settings, so Open must come after every Param call; tests that need
    // other hooks in place before loading build the window themselves.
    FmVorlund& Open() {
        window = std::make_unique<FmVorlund>(*app);
        // Counts exit requests instead of ending the process, so the close box and the exit button
        // can be checked.
        window->endProcess = [this] { ++exits; };
        // Read each time the window asks, so a test sets `tray` before Open to decide whether the
        // window gets an icon.
        window->trayAvailable = [this] { return tray; };
        window->Form_Load(false);
        return *window;
    }
    template <class T = QWidget>
    T* Find(const char* name) {
        // Looks children up by object name; a missing one fails the test through the EXPECT and
        // comes back as null.
        T* w = window->findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Unlike Find, a missing timer is not reported here.
    QTimer* Timer(const char* name) { return window->findChild<QTimer*>(name); }
    std::vector<std::string> LogMessages() {
        std::vector<std::string> out;
        // Each run log row as kind|message, in the grid's order; a row with an empty message reads
        // as its kind followed by the bar.
        for (const RunLogRow& r : app->log.Rows().Rows()) out.push_back(r.kind + "|" + r.msg);
        return out;
    }
    QString Status() { return Find<StatusPanel>("elaMsg")->Text(); }
    // Answers the next confirm window with its OK or Cancel button and keeps its message.
    void AnswerSure(bool ok, QString* message = nullptr) {
        // The answer runs when the confirm window opens, so it must be queued before the click
        // that leads there; the message is read before the click closes the window.
        QueueModalAction([ok, message](QWidget* w) {
            if (message) *message = w->findChild<QLabel*>("elaMsg")->text();
            ClickOn(w->findChild<QPushButton*>(ok ? "cmdOK" : "cmdCancel"));
        });
    }
    // Answers the next file or folder dialog with `path`, or cancels it when empty.
    // The window opened and shown on its list tab, with `entries` in the list file.
    void OpenOnList(const std::vector<BackupEntry>& entries) {
        // The entries are saved to the list file and the in-memory list is emptied, so the rows
        // the window shows come from the file that Open loads.
        for (const BackupEntry& e : entries) app->list.Append(e);
        SaveBackupList(app->env, app->files.list, app->list);
        app->list.Clear();
        Open();
        // Index 1 is the tab holding the list grid; it must be current and the window shown for
        // clicks to land on visible cells.
        Find<QTabWidget>("tabPage")->setCurrentIndex(1);
        window->show();
        QCoreApplication::processEvents();
    }
    // A real click at the centre of the row's first cell; unlike setting the current index in
    // code, it counts as the operator's choice and updates the status band.
    void ClickListRow(int row) {
        auto* grid = Find<QTableView>("fgDBList");
        const QRect cell = grid->visualRect(grid->model()->index(row, 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }
    // The dialog's choices are kept joined by "||" before the answer, so a test can compare the
    // whole filter list as one string.
    void AnswerDialog(const std::string& path, QString* filters = nullptr) {
        QueueModalAction([path, filters](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            // Fails inside the action when the modal that opened is not a file dialog, so a
            // message window in its place gets noticed.
            ASSERT_NE(dialog, nullptr);
            if (filters) *filters = dialog->nameFilters().join("||");
            if (path.empty()) {
                dialog->reject();
                return;
            }
            // The file is selected and the dialog accepted, so the code under test reads the path
            // as if the operator had picked it.
            dialog->selectFile(QString::fromStdString(path));
            static_cast<QDialog*>(dialog)->accept();
        });
    }
    // Types on the next keypad and confirms (or leaves with "離開" when `text` is null).
    void AnswerKeypad(const char* text) {
        // The typed text replaces whatever the display box offered rather than adding to it.
        QueueModalAction([text](QWidget* w) {
            if (!text) {
                ClickOn(w->findChild<QPushButton*>("cmdExit"));
                return;
            }
            w->findChild<QLineEdit*>("txtDisp")->setText(QString::fromUtf8(text));
            ClickOn(w->findChild<QPushButton*>("cmdEnter"));
        });
    }

    // Declared before `files`, which is built from its path; members are initialised in
    // declaration order, so this order is needed.
    test::TempDir dir;
    const ProgramFiles files = test::FilesIn(dir.Str());
    std::unique_ptr<test::ProgramFilesScope> scope;
    // The clock handed to App; tests set it or advance it to place runs, ticks and health checks
    // in time.
    test::FakeClock clock;
    std::unique_ptr<App> app;
    std::unique_ptr<FmVorlund> window;
    // How many times the window asked to end the program.
    int exits = 0;
    // What trayAvailable answers; false unless a test sets it before the window is built.
    bool tray = false;
};

// ---- Start-up -----------------------------------------------------------------------------

struct ToolCase {
    // Whether the pg_dump path in the settings names an existing file.
    bool pgDump;
    // Whether the SQL Server library path names an existing file.
    bool sqlDmo;
    // The important run log messages expected after loading, in grid order.
    std::vector<std::string> lines;
};

// gtest calls this to name each case in its output instead of printing raw bytes.
void PrintTo(const ToolCase& c, std::ostream* os) {
    *os << "pg_dump " << (c.pgDump ? "present" : "missing") << ", SQL Server library "
        << (c.sqlDmo ? "present" : "missing");
}

class StartUpTools : public MainWindowTest, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(StartUpTools, MissingToolsAreImportantLinesAndDisabledOptions) {
    const ToolCase& c = GetParam();
    // A tool is made missing by pointing its setting into a folder that is never created,
    // overwriting the path SetUp wrote.
    if (!c.pgDump)
        WriteINI(platform::DefaultEnv(), files.settings, "PARAM", "PG_Dump",
                 dir.File("nowhere/pg_dump"));
    if (!c.sqlDmo)
        WriteINI(platform::DefaultEnv(), files.settings, "PARAM", "SQLDMO",
                 dir.File("nowhere/lib.so"));
    Open();
    std::vector<std::string> important;
    // Only important rows are gathered, in the log's own order.
    for (const RunLogRow& r : app->log.Rows().Rows())
        if (r.Important()) important.push_back(r.msg);
    // kMsgRunOnDbHost comes first in every case, then the pg_dump line, then the library line;
    // with both tools missing that makes three rows.
    EXPECT_EQ(important, c.lines);
    // Type 0 stays usable and chosen whatever is missing; type 1 needs the library and type 2
    // needs pg_dump.
    EXPECT_TRUE(Find<QRadioButton>("optDBType(0)")->isEnabled());
    EXPECT_TRUE(Find<QRadioButton>("optDBType(0)")->isChecked());
    EXPECT_EQ(Find<QRadioButton>("optDBType(1)")->isEnabled(), c.sqlDmo);
    EXPECT_EQ(Find<QRadioButton>("optDBType(2)")->isEnabled(), c.pgDump);
    // Important rows stand on top, in red.
    auto* grid = Find<QTableView>("fgSysLog");
    // Column 4 holds the message and column 0 the kind; rows 0 to n−1 must be the important lines
    // in that order.
    for (int r = 0; r < int(c.lines.size()); ++r) {
        EXPECT_EQ(grid->model()->index(r, 4).data().toString().toStdString(), c.lines[r]);
        EXPECT_EQ(grid->model()->index(r, 0).data(Qt::ForegroundRole).value<QBrush>().color(),
                  QColor(Qt::red));
    }
}

// Four cases: both tools present, pg_dump missing, the library missing, and both missing.
INSTANTIATE_TEST_SUITE_P(
    Tools, StartUpTools,
    ::testing::Values(ToolCase{true, true, {kMsgRunOnDbHost}},
                      ToolCase{false, true, {kMsgRunOnDbHost, kMsgPgDumpMissing}},
                      ToolCase{true, false, {kMsgRunOnDbHost, kMsgSqlDmoMissing}},
                      ToolCase{
                          false, false, {kMsgRunOnDbHost, kMsgPgDumpMissing, kMsgSqlDmoMissing}}));

TEST_F(MainWindowTest, LoadFillsHeaderTabsAndArmsTheAutoStart) {
    Open();
    EXPECT_EQ(Find<QLabel>("lblHead(0)")->text(), "R.221005");
    EXPECT_EQ(Find<QLabel>("lblHead(1)")->text(), "資料庫自動備份作業");
    EXPECT_TRUE(Find<QLabel>("lblHead(1)")->toolTip().startsWith("V."));
    // The fake clock's date, written in the calendar format SetUp set.
    EXPECT_EQ(Find<QLabel>("lblHead(2)")->text(), "2022/03/05");
    EXPECT_EQ(Find<QLabel>("lblMessage")->text(),
              "如果有安裝Postgres，請先執行PGAdmin連到任一資料庫，並且要記得儲存密碼");
    // The countdown text matches TimerStart's 30000 ms interval; Timer1, the one-second tick,
    // waits until the work starts.
    EXPECT_EQ(Status(), "本作業30秒後自動啟動");
    EXPECT_TRUE(Timer("TimerStart")->isActive());
    EXPECT_EQ(Timer("TimerStart")->interval(), 30000);
    EXPECT_FALSE(Timer("Timer1")->isActive());
    // Before the start the start button shows and the stop button is hidden; starting swaps them.
    EXPECT_FALSE(Find("cmdStart")->isHidden());
    EXPECT_TRUE(Find("cmdStop")->isHidden());
    EXPECT_EQ(Find<QLineEdit>("txtBackupTime")->text(), "05:00");
    EXPECT_EQ(Find<QLineEdit>("txtBackupPath")->text().toStdString(), dir.File("bak"));
    // The window opens on the run log tab, index 0.
    EXPECT_EQ(Find<QTabWidget>("tabPage")->currentIndex(), 0);
    EXPECT_EQ(Find<QTabWidget>("tabPage")->tabText(1), "設定");
    EXPECT_EQ(Find<QPushButton>("cmdExit")->text(), "&Z結束");
}

// ---- Language ------------------------------------------------------------------------------

// Latin words the windows may show: names of products, tools and types, as the texts give them.
const QSet<QString> kLatinAllowed = {
    QStringLiteral("Vorlund"), QStringLiteral("MDB"),      QStringLiteral("SQL"),
    QStringLiteral("Server"),  QStringLiteral("Postgres"), QStringLiteral("PGAdmin"),
    QStringLiteral("pg"),      QStringLiteral("dump"),     QStringLiteral("exe"),
    QStringLiteral("SQLDMO"),  QStringLiteral("DLL"),      QStringLiteral("ZEL"),
    QStringLiteral("PG"),      QStringLiteral("PGSQL"),    QStringLiteral("MSSQL")};

// The Latin words of the texts `top` shows (captions, labels, buttons, tabs, grid titles,
// tooltips), each with its text; data the operator typed or the system gave is left out.
QStringList EnglishIn(QWidget* top) {
    // The window's own caption starts the list, and the texts of its children follow.
    QStringList texts{top->windowTitle()};
    // findChildren searches recursively, so labels inside tabs and group boxes are reached too.
    for (QWidget* w : top->findChildren<QWidget*>()) {
        // Paths in boxes, the user's and the customer's names, the entry a window is about.
        static const QSet<QString> data = {
            QStringLiteral("lblStatus"), QStringLiteral("lblCustName"), QStringLiteral("lblEntry")};
        // Line edits hold typed or loaded paths and names, so their text is never checked.
        if (qobject_cast<QLineEdit*>(w) || data.contains(w->objectName())) continue;
        // The file's date as the system's locale writes it.
        if (w->objectName() != QStringLiteral("lblHead(0)")) texts << w->toolTip();
        if (auto* label = qobject_cast<QLabel*>(w)) texts << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(w)) texts << button->text();
        if (auto* panel = qobject_cast<StatusPanel*>(w)) texts << panel->Text();
        if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < tabs->count(); ++i) texts << tabs->tabText(i);
        }
        // Grid titles come from the model's horizontal header, so a grid without a model adds
        // nothing.
        if (auto* grid = qobject_cast<QTableView*>(w); grid && grid->model()) {
            for (int c = 0; c < grid->model()->columnCount(); ++c)
                texts << grid->model()->headerData(c, Qt::Horizontal).toString();
        }
    }
    QStringList found;
    // Runs of two or more ASCII letters count as words, so a lone letter, such as the Z
    // accelerator in "&Z結束" or the V of a "V." tooltip, is not one.
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    static const QRegularExpression markup(QStringLiteral("<[^>]*>"));
    // `text` is taken by value, so removing tags leaves the collected list unchanged.
    for (QString text : texts) {
        text.remove(markup);  // a rich-text label's tags and colours are not shown
        for (auto it = word.globalMatch(text); it.hasNext();) {
            const QString match = it.next().captured();
            // Words are compared whole and case-sensitively: "Postgres" passes, but "postgres" or
            // "POSTGRES" would be reported.
            if (!kLatinAllowed.contains(match))
                found << match + QStringLiteral(" in \"") + text + '"';
        }
    }
    return found;
}

TEST_F(MainWindowTest, NoEnglishInTheWindowOrItsDialogs) {
    Open();
    // Each dialog is built with the window as its parent and checked without being shown.
    FmInputDBSetting input(app->Settings(), app->dbExists, window.get());
    RestoreConsole console(window.get());
    FmSizeChart chart(window.get());
    // The message, confirm and keypad windows are reached through their accessor functions instead
    // of being built here.
    QWidget* windows[] = {window.get(),  &input,        &console,     &chart,
                          &frmSure(),    &frmMsg(),     &frmTopMsg(), &frmNumKey(),
                          &frmNumKey2(), &frmANumKey(), &frmFgDate()};
    // A failure names the window by object name and lists each word with the text it came from.
    for (QWidget* w : windows) {
        const QStringList found = EnglishIn(w);
        EXPECT_TRUE(found.isEmpty())
            << w->objectName().toStdString() << ": " << found.join("; ").toStdString();
    }
    // The message windows' banner is the program's title, as is every caption left empty.
    EXPECT_EQ(frmMsg().findChild<QLabel*>("lblMsg")->text(), QString::fromUtf8(kProgramTitle));
    EXPECT_EQ(QCoreApplication::applicationName(), QString::fromUtf8(kProgramTitle));
}

// ---- Start, pause and the timers -------------------------------------------------------

TEST_F(MainWindowTest, AutoStartStartsOnceAndPauseStopsTheTick) {
    Open();
    Fire(Timer("TimerStart"));  // its 30 seconds are up
    // Once fired, the auto-start timer does not stay running, so it cannot start the work a second
    // time.
    EXPECT_FALSE(Timer("TimerStart")->isActive());
    EXPECT_TRUE(Timer("Timer1")->isActive());
    // Timer1 ticks every 1000 ms, once a second.
    EXPECT_EQ(Timer("Timer1")->interval(), 1000);
    EXPECT_TRUE(Find("cmdStart")->isHidden());
    EXPECT_FALSE(Find("cmdStop")->isHidden());
    EXPECT_EQ(Status(), "");

    // A tick writes the clock's time to lblMode as HH:MM:SS.
    clock.Set(2022, 3, 5, 10, 20, 7);
    Fire(Timer("Timer1"));
    EXPECT_EQ(Find<QLabel>("lblMode")->text(), "10:20:07");

    ClickOn(Find("cmdStop"));
    EXPECT_FALSE(Timer("Timer1")->isActive());
    EXPECT_FALSE(Find("cmdStart")->isHidden());
    // Newest ordinary rows come first and the important row from start-up keeps row 0, so the
    // pause is at 1 and the start at 2.
    EXPECT_EQ(LogMessages()[1], "作業暫停|");
    EXPECT_EQ(LogMessages()[2], "作業啟動|");
}

TEST_F(MainWindowTest, ManualStartDisarmsTheAutoStart) {
    Open();
    ClickOn(Find("cmdStart"));
    EXPECT_FALSE(Timer("TimerStart")->isActive());
    EXPECT_TRUE(Timer("Timer1")->isActive());
    // A manual start stops TimerStart, so exactly one start row is logged even though the
    // auto-start had been armed.
    size_t starts = 0;
    for (const auto& m : LogMessages()) starts += m == "作業啟動|";
    EXPECT_EQ(starts, 1u);
}

TEST_F(MainWindowTest, DailyRunDisablesTheWindowWithTheBusyPointerAndEnablesItAfter) {
    Open();
    ClickOn(Find("cmdStart"));
    // Both flags start at the opposite of the expected value, so the checks also prove the engine
    // was called.
    bool enabledDuringRun = true;
    bool busyDuringRun = false;
    // An entry of a type the test registers its own engine for, so the daily run calls the lambda
    // instead of a real backup.
    app->list.Append({"TEST", "x", "", ""});
    app->scheduler.RegisterEngine("TEST", [&](const JobContext&, const BackupRequest& r) {
        enabledDuringRun = window->isEnabled();
        busyDuringRun = QApplication::overrideCursor() != nullptr;
        return BackupOutcome{r.type, r.name};
    });
    // One second past the 05:00 backup time from SetUp, which is enough for the next tick to start
    // the daily run.
    clock.Set(2022, 3, 5, 5, 0, 1);
    Fire(Timer("Timer1"));
    EXPECT_FALSE(enabledDuringRun);
    EXPECT_TRUE(busyDuringRun);
    // After the run the window is usable again, the override cursor is gone and the tick is still
    // running.
    EXPECT_TRUE(window->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(Timer("Timer1")->isActive());
}

TEST_F(MainWindowTest, RunLogKeepsImportantRowsOnTopAndNewestOrdinaryFirst) {
    Open();
    ClickOn(Find("cmdStart"));
    // Written after the start, so it is the newer of the two important rows.
    app->log.WriteFGLog(kKindImportant, "", "", "second important");
    ClickOn(Find("cmdStop"));
    auto* grid = Find<QTableView>("fgSysLog");
    auto* m = grid->model();
    // Four rows: the important row from start-up, this one, then the pause and the start;
    // important rows keep their writing order, and ordinary ones show newest first.
    ASSERT_EQ(m->rowCount(), 4);
    EXPECT_EQ(m->index(0, 4).data().toString().toStdString(), kMsgRunOnDbHost);
    EXPECT_EQ(m->index(1, 4).data().toString(), "second important");
    EXPECT_EQ(m->index(2, 0).data().toString(), "作業暫停");
    EXPECT_EQ(m->index(3, 0).data().toString(), "作業啟動");
    // Ordinary rows have no foreground role at all, not merely a colour other than red.
    EXPECT_FALSE(m->index(2, 0).data(Qt::ForegroundRole).isValid());
    // Column 2 is red as well, so an important row is red beyond its kind column.
    EXPECT_EQ(m->index(1, 2).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
    EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), "訊息類型");
    // Column 1 is centred.
    EXPECT_EQ(m->index(2, 1).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
}

// One long Access path must not push the result off the window: the name gives way (elided in
// the middle, whole in its tooltip), at the window's size and after it is made narrower.
TEST_F(MainWindowTest, MessageColumnStaysInViewBesideA200CharacterPath) {
    Open();
    window->show();
    // 10 characters of folder, 186 of p and 4 of extension make the 200 that the ASSERT checks.
    const std::string path = "/srv/data/" + std::string(186, 'p') + ".mdb";
    ASSERT_EQ(path.size(), 200u);
    app->log.WriteFGLog(kKindImportant, "MDB", path, "備份檔驗證完成");
    QCoreApplication::processEvents();
    auto* grid = Find<QTableView>("fgSysLog");
    EXPECT_EQ(grid->textElideMode(), Qt::ElideMiddle);
    // The row is found by its column 3 text, because important rows are placed on top rather than
    // at the end.
    int row = -1;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        if (grid->model()->index(r, 3).data().toString().toStdString() == path) row = r;
    ASSERT_GE(row, 0);
    EXPECT_EQ(grid->model()->index(row, 3).data(Qt::ToolTipRole).toString().toStdString(), path);
    // First at the window's own size, then 200 pixels narrower.
    for (int narrower : {0, 200}) {
        // The width is read anew each time, so the second pass narrows the window already checked.
        window->resize(window->width() - narrower, window->height());
        QCoreApplication::processEvents();
        const int width = grid->viewport()->width();
        const int message = 4;
        // The message column's right edge must lie inside the viewport, so it never needs
        // scrolling into view.
        EXPECT_LE(grid->columnViewportPosition(message) + grid->columnWidth(message), width)
            << narrower;
        // Wide enough for the result, or a third of the grid.
        const int result =
            QFontMetrics(grid->font()).horizontalAdvance(QStringLiteral("備份檔驗證完成"));
        // A result 100 pixels wide in a 600-pixel grid needs all 100; in a 240-pixel grid a third
        // of it, 80, is enough.
        EXPECT_GE(grid->columnWidth(message), std::min(result, width / 3)) << narrower;
        // Column 3 is narrower than the path's full width, so the path is the text that gets
        // elided.
        EXPECT_LT(grid->columnWidth(3),
                  QFontMetrics(grid->font()).horizontalAdvance(QString::fromStdString(path)))
            << narrower;
    }
}

TEST_F(MainWindowTest, StatusPanelClearsOnAClick) {
    Open();
    // The countdown text from loading is still there before the click.
    EXPECT_FALSE(Status().isEmpty());
    ClickOn(Find("elaMsg"));
    EXPECT_EQ(Status(), "");
}

// ---- Exit and the tray -------------------------------------------------------------------

TEST_F(MainWindowTest, CloseBoxEndsTheProgramWithoutAQuestionAndRemovesTheIcon) {
    Param("HideForm", "Y");
    // The icon needs both HideForm Y and an available tray, as the tests that follow show.
    tray = true;
    Open();
    ASSERT_NE(window->TrayIcon(), nullptr);
    EXPECT_EQ(window->TrayIcon()->toolTip(), "資料庫自動備份作業");
    // The close box goes straight to endProcess; no confirm answer is queued, so TearDown would
    // report a question window.
    window->close();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(window->TrayIcon(), nullptr);
    EXPECT_EQ(Status(), "");
}

TEST_F(MainWindowTest, ExitButtonEndsTheProgram) {
    Open();
    ClickOn(Find("cmdExit"));
    EXPECT_EQ(exits, 1);
}

TEST_F(MainWindowTest, MinimisedWindowHidesBehindTheIconAndALeftClickBringsItBack) {
    Param("HideForm", "Y");
    tray = true;
    Open();
    window->show();
    // With the icon present, minimising hides the window instead of leaving it minimised.
    window->showMinimized();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    // The right button does nothing.
    window->TrayIcon()->activated(QSystemTrayIcon::Context);
    EXPECT_FALSE(window->isVisible());
    // Trigger is the left click, which brings the window back shown and no longer minimised.
    window->TrayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
}

TEST_F(MainWindowTest, WithoutATrayMinimisingNeverHidesTheWindow) {
    Param("HideForm", "Y");
    tray = false;
    Open();
    EXPECT_EQ(window->TrayIcon(), nullptr);
    window->show();
    window->showMinimized();
    QCoreApplication::processEvents();
    // HideForm Y alone does not hide the window when trayAvailable answers false.
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, HideFormNHasNoIconAndTickingTheBoxChangesOnlyTheFile) {
    tray = true;
    Open();
    EXPECT_EQ(window->TrayIcon(), nullptr);
    ClickOn(Find("chkHideInTray"));
    // Ticking writes Y to the Param section at once, and unticking writes N.
    EXPECT_EQ(app->Settings().Read("Param", "HideForm"), "Y");
    EXPECT_EQ(window->TrayIcon(), nullptr);
    ClickOn(Find("chkHideInTray"));
    EXPECT_EQ(app->Settings().Read("Param", "HideForm"), "N");
}

TEST_F(MainWindowTest, NoStoreDDBoxWritesYThenN) {
    // Starting from N, the first click must tick the box and write Y.
    Param("NoStoreDD", "N");
    Open();
    ClickOn(Find("chkNoStoreDD"));
    EXPECT_EQ(app->Settings().Read("Param", "NoStoreDD"), "Y");
    ClickOn(Find("chkNoStoreDD"));
    EXPECT_EQ(app->Settings().Read("Param", "NoStoreDD"), "N");
}

// ---- Backup list editing -------------------------------------------------------------------

// Fills the next entry dialog and presses OK.
void AnswerEntry(const char* name, const char* login, const char* password) {
    // Captured by value; the strings are literals, so the pointers stay valid until the action
    // runs.
    QueueModalAction([=](QWidget* w) {
        auto* box = w->findChild<QLineEdit*>("txtDBName");
        box->setFocus();
        // The name is typed key by key into the focused box rather than set, so the box's key
        // handling takes part.
        QTest::keyClicks(box, QString::fromUtf8(name));
        w->findChild<QLineEdit*>("txtLoginName")->setText(QString::fromUtf8(login));
        w->findChild<QLineEdit*>("txtLoginPWD")->setText(QString::fromUtf8(password));
        // OK with the name, login and password filled in; the database check and the list write
        // follow inside the window.
        ClickOn(w->findChild<QPushButton*>("cmdOK"));
    });
}

TEST_F(MainWindowTest, AddedPostgresEntryGetsTheDefaultsAndKeepsItsCase) {
    Open();
    // Every database check answers Reached, so no question window opens.
    app->dbExists = [](auto&, auto&, auto&, auto&) { return Reached(); };
    // Type 2 is PostgreSQL, stored as PGSQL.
    ClickOn(Find("optDBType(2)"));
    // The surrounding spaces are trimmed and the mixed case is kept.
    AnswerEntry("  zelDb ", "", "");
    ClickOn(Find("cmdNewSetting"));
    ASSERT_EQ(app->list.Count(), 1u);
    const BackupEntry& e = app->list.Entries()[0];
    EXPECT_EQ(e.type, "PGSQL");
    EXPECT_EQ(e.name, "zelDb");
    // An empty login is replaced by the default login, and the default password is stored
    // scrambled; unscrambling with the same settings gives it back.
    EXPECT_EQ(e.login, "BDGJ");
    EXPECT_EQ(UnscramblePassword(app->Settings(), e.scrambledPassword), "4719");
    BackupList onDisk;
    // Loading the list file again shows the add was saved, not only kept in memory.
    LoadBackupList(app->env, app->files.list, onDisk);
    EXPECT_EQ(onDisk.Count(), 1u);
    auto* grid = Find<QTableView>("fgDBList");
    // Columns 2 and 3 of the list grid are hidden, and column 1 shows the name.
    EXPECT_TRUE(grid->isColumnHidden(2));
    EXPECT_TRUE(grid->isColumnHidden(3));
    EXPECT_EQ(grid->model()->index(0, 1).data().toString(), "zelDb");
}

// A list longer than the grid: the new entry is chosen and scrolled into view, not left below.
TEST_F(MainWindowTest, AddedEntryBelowTheVisibleRowsIsScrolledIntoViewAndChosen) {
    // Forty rows are more than the grid shows at once, so the new 41st row starts below the
    // visible ones.
    for (int i = 0; i < 40; ++i) app->list.Append({"PGSQL", "db" + std::to_string(i), "u", ""});
    SaveBackupList(app->env, app->files.list, app->list);
    app->list.Clear();
    Open();
    Find<QTabWidget>("tabPage")->setCurrentIndex(1);
    window->show();
    app->dbExists = [](auto&, auto&, auto&, auto&) { return Reached(); };
    ClickOn(Find("optDBType(2)"));
    AnswerEntry("newest", "", "");
    ClickOn(Find("cmdNewSetting"));
    QCoreApplication::processEvents();
    ASSERT_EQ(app->list.Count(), 41u);
    auto* grid = Find<QTableView>("fgDBList");
    // Row index 40 is the 41st row, the new one, and it is current.
    EXPECT_EQ(grid->currentIndex().row(), 40);
    const QRect cell = grid->visualRect(grid->model()->index(40, 1));
    // The cell's whole rectangle must fit inside the viewport; its y is printed when it does not.
    EXPECT_TRUE(grid->viewport()->rect().contains(cell)) << cell.y();
    EXPECT_EQ(grid->model()->index(40, 1).data().toString(), "newest");
}

TEST_F(MainWindowTest, AddedSqlServerNameIsUpperCasedAndATypedLoginKeepsAnEmptyPassword) {
    Open();
    std::string checkedName;
    // The name is recorded as it reaches the check, which shows the upper-casing happens before
    // the database is asked.
    app->dbExists = [&](auto&, const std::string& name, auto&, auto&) {
        checkedName = name;
        return Reached();
    };
    ClickOn(Find("optDBType(1)"));
    // A typed login with an empty password gets no default, so the scrambled password stays empty.
    AnswerEntry(" zel ", "sa", "");
    ClickOn(Find("cmdNewSetting"));
    ASSERT_EQ(app->list.Count(), 1u);
    EXPECT_EQ(app->list.Entries()[0].name, "ZEL");
    EXPECT_EQ(checkedName, "ZEL");
    EXPECT_EQ(app->list.Entries()[0].login, "sa");
    EXPECT_EQ(app->list.Entries()[0].scrambledPassword, "");
}

TEST_F(MainWindowTest, DuplicateIsRefusedWithTheMessage) {
    // The stored name has a leading space and lower case, yet the typed ZEL is taken as the same
    // database.
    app->list.Append({"MSSQL", " zel", "sa", ""});
    SaveBackupList(app->env, app->files.list, app->list);
    app->list.Clear();
    Open();
    app->dbExists = [](auto&, auto&, auto&, auto&) { return Reached(); };
    ClickOn(Find("optDBType(1)"));
    // The refusal is a confirm window, answered OK, and its text is kept.
    AnswerEntry("ZEL", "sa", "");
    QString message;
    AnswerSure(true, &message);
    ClickOn(Find("cmdNewSetting"));
    EXPECT_EQ(message, "此資料庫已存在於設定檔內，無需再設定一次");
    EXPECT_EQ(app->list.Count(), 1u);

    // The same name under another type is another database.
    ClickOn(Find("optDBType(2)"));
    AnswerEntry("ZEL", "sa", "");
    ClickOn(Find("cmdNewSetting"));
    EXPECT_EQ(app->list.Count(), 2u);
}

TEST_F(MainWindowTest, UnreachableDatabaseAsksAndCancelAddsNothingButRewritesTheList) {
    Open();
    app->dbExists = [](auto&, auto&, auto&, auto&) {
        return DbCheckResult{DbCheckOutcome::DatabaseMissing, "database \"zel\" does not exist"};
    };
    ClickOn(Find("optDBType(2)"));
    AnswerEntry("zel", "", "");
    QString question;
    // Cancel refuses the add, yet afterwards the list file is on disk.
    AnswerSure(false, &question);
    ClickOn(Find("cmdNewSetting"));
    EXPECT_EQ(question, "您輸入的資料庫不存在，是否要確定新增此設定?");
    EXPECT_EQ(app->list.Count(), 0u);
    EXPECT_TRUE(fs::exists(files.list));

    // The same answers with OK add the entry, so the question was all that stood in the way.
    AnswerEntry("zel", "", "");
    AnswerSure(true);
    ClickOn(Find("cmdNewSetting"));
    EXPECT_EQ(app->list.Count(), 1u);
}

TEST_F(MainWindowTest, RefusedLoginIsAskedWithTheServersReason) {
    Open();
    app->dbExists = [](auto&, auto&, auto&, auto&) {
        // The outcome carries the server's reason and a third field; only the reason appears in
        // the question, between its two fixed parts.
        return DbCheckResult{DbCheckOutcome::LoginFailed,
                             "password authentication failed for user \"ops\"", "db:5432"};
    };
    ClickOn(Find("optDBType(2)"));
    AnswerEntry("zel", "ops", "wrong");
    QString question;
    AnswerSure(false, &question);
    ClickOn(Find("cmdNewSetting"));
    EXPECT_EQ(question,
              "登入失敗，請檢查登入帳號與密碼:password authentication failed for user \"ops\""
              "，是否要確定新增此設定?");
    EXPECT_EQ(app->list.Count(), 0u);
}

TEST_F(MainWindowTest, EmptyNameKeepsTheEntryDialogOpen) {
    Open();
    ClickOn(Find("optDBType(2)"));
    QString message;
    bool stillOpen = false;
    // The action runs while the entry dialog is open; the confirm answer queued inside it is used
    // by the message that OK opens for a blank name.
    QueueModalAction([&](QWidget* w) {
        w->findChild<QLineEdit*>("txtDBName")->setText("   ");
        AnswerSure(true, &message);
        // Three spaces count as no name once trimmed.
        ClickOn(w->findChild<QPushButton*>("cmdOK"));
        // Read right after OK returns: the dialog must still be showing.
        stillOpen = w->isVisible();
        // Cancel then ends the dialog, so the outer click returns and nothing is added.
        ClickOn(w->findChild<QPushButton*>("cmdCancel"));
    });
    ClickOn(Find("cmdNewSetting"));
    EXPECT_EQ(message, "請輸入資料庫名稱");
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(app->list.Count(), 0u);
}

TEST_F(MainWindowTest, AccessFileIsPickedAndTheSameFileTwiceIsRefused) {
    Open();
    const std::string mdb = dir.File("data/Shop.mdb");
    Touch(mdb);
    QString filters;
    // No type is clicked, so the default type 0 is used and a file dialog opens instead of the
    // entry dialog.
    AnswerDialog(mdb, &filters);
    ClickOn(Find("cmdNewSetting"));
    // A single filter choice, for .mdb files only.
    EXPECT_EQ(filters, "MDB資料庫(*.mdb)");
    ASSERT_EQ(app->list.Count(), 1u);
    // An Access entry's name is the file's full path.
    EXPECT_EQ(app->list.Entries()[0].name, mdb);
    // The dialog's start folder becomes the picked file's folder for the next pick.
    EXPECT_EQ(window->CommonDialog1().initDir, dir.File("data"));

    // The same path again is refused through a confirm window answered OK.
    AnswerDialog(mdb);
    AnswerSure(true);
    ClickOn(Find("cmdNewSetting"));
    EXPECT_EQ(app->list.Count(), 1u);

    AnswerDialog("");  // cancelled
    ClickOn(Find("cmdNewSetting"));
    EXPECT_EQ(app->list.Count(), 1u);
}

// ---- Health of the entries -----------------------------------------------------------------

// Two PostgreSQL entries: "fresh" verified an hour before the clock, "stale" two days before
// it, and "never" without any backup; the clock stands at 2026-03-04 12:00.
class HealthWindowTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // Set before any record is read, so health is judged against this time.
        clock.Set(2026, 3, 4, 12, 0, 0);
        // Three PostgreSQL entries with the same login; the list goes to disk and memory is
        // emptied for Open to load.
        for (const char* name : {"fresh", "stale", "never"})
            app->list.Append({kTypePgsql, name, "ops", ""});
        SaveBackupList(app->env, app->files.list, app->list);
        app->list.Clear();
        // 3u << 20 is 3 145 728 bytes, shown as 3.0 MB.
        Record("fresh", "2026-03-04T11:00:00", 3u << 20);
        // 1536 bytes is 1.5 × 1024, shown as 1.5 KB.
        Record("stale", "2026-03-02T05:00:00", 1536);
        // A later failed run of the same entry; since it is not verified, it neither updates the
        // column nor clears the overdue state.
        Record("stale", "2026-03-04T05:00:00", 0, "not verified");
    }
    void Record(const std::string& name, const std::string& end, std::uintmax_t size,
                const std::string& verification = "verified") {
        // start and end are the same instant, so the run has no length; the result follows the
        // verification.
        RunRecord r;
        r.start = r.end = end;
        r.type = kTypePgsql;
        r.name = name;
        r.result = verification == "verified" ? "done" : "failed";
        r.verification = verification;
        r.size = size;
        // Appended to the run record file the window reads, not to any in-memory state.
        AppendRunRecord(platform::DefaultEnv(), files.runRecords, r);
    }
    // Reads the list grid's model directly, so cells that are hidden or scrolled away can be read
    // too.
    QString Cell(int row, int column, int role = Qt::DisplayRole) {
        auto* grid = Find<QTableView>("fgDBList");
        return grid->model()->index(row, column).data(role).toString();
    }
    // True only for a valid brush of plain red; a missing foreground role counts as not red.
    bool Red(int row, int column) {
        auto* grid = Find<QTableView>("fgDBList");
        const QVariant v = grid->model()->index(row, column).data(Qt::ForegroundRole);
        return v.isValid() && v.value<QBrush>().color() == QColor(Qt::red);
    }
    QString OverduePanel() { return Find<QLabel>("lblOverdue")->text(); }
};

TEST_F(HealthWindowTest, ListShowsLastVerifiedBackupSizeAndOverdueEntriesInRed) {
    Open();
    auto* grid = Find<QTableView>("fgDBList");
    const auto header = [&](int c) {
        return grid->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    };
    // Column 4 is the last verified backup and column 5 its size, and both are visible.
    EXPECT_EQ(header(4), QStringLiteral("最後驗證備份"));
    EXPECT_EQ(header(5), QStringLiteral("大小"));
    EXPECT_FALSE(grid->isColumnHidden(4));
    EXPECT_FALSE(grid->isColumnHidden(5));

    struct Row {
        const char* time;
        const char* size;
        bool red;
    };
    // Each time is the record's ISO end rewritten with the calendar format and separator from
    // SetUp; "never" has empty cells and is not yet overdue at this clock.
    const Row rows[] = {{"2026/03/04 11:00:00", "3.0 MB", false},
                        {"2026/03/02 05:00:00", "1.5 KB", true},
                        {"", "", false}};
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(Cell(r, 4), QString::fromUtf8(rows[r].time));
        EXPECT_EQ(Cell(r, 5), QString::fromUtf8(rows[r].size));
        // An overdue row is red in both health columns.
        EXPECT_EQ(Red(r, 4), rows[r].red);
        EXPECT_EQ(Red(r, 5), rows[r].red);
        EXPECT_FALSE(Red(r, 1));  // type and name keep their colour
    }
    // Only stale counts as overdue here, so the panel shows 1.
    EXPECT_EQ(OverduePanel(), QStringLiteral("逾期:1"));
    // The panels the band had are still there.
    for (const char* name : {"lblMode", "elaMsg", "lblStatus", "cmdExit"}) Find(name);
}

TEST_F(HealthWindowTest, ColumnsFollowTheHourlyCheckAnEntryEndingAndADelete) {
    Open();
    ASSERT_EQ(OverduePanel(), QStringLiteral("逾期:1"));
    // A day and a half later "fresh" is stale too, and "never" has waited past its limit.
    clock.Advance(36 * 3600);
    // The hourly check is called directly instead of waiting for a timer.
    app->scheduler.CheckOverdue();
    EXPECT_TRUE(Red(0, 4));
    EXPECT_TRUE(Red(2, 4));
    EXPECT_EQ(OverduePanel(), QStringLiteral("逾期:3"));

    // A verified backup of "stale" comes in through the run: its row is shown at once.
    Record("stale", "2026-03-06T00:00:00", 2048);
    app->scheduler.onHealthChanged();
    EXPECT_EQ(Cell(1, 4), QStringLiteral("2026/03/06 00:00:00"));
    // 2048 bytes is 2.0 KB.
    EXPECT_EQ(Cell(1, 5), QStringLiteral("2.0 KB"));
    EXPECT_FALSE(Red(1, 4));
    // fresh and never stay overdue, so the count falls to 2.
    EXPECT_EQ(OverduePanel(), QStringLiteral("逾期:2"));

    // Deleting "fresh" leaves the other rows' health on their own rows.
    auto* grid = Find<QTableView>("fgDBList");
    // Makes fresh, row 0, current without a click; delete acts on the current row.
    grid->setCurrentIndex(grid->model()->index(0, 0));
    ClickOn(Find("cmdDeleteSetting"));
    ASSERT_EQ(app->list.Count(), 2u);
    // The rows move up by one and each keeps its own health, so the new time follows stale to row
    // 0.
    EXPECT_EQ(Cell(0, 1), QStringLiteral("stale"));
    EXPECT_EQ(Cell(0, 4), QStringLiteral("2026/03/06 00:00:00"));
    EXPECT_EQ(Cell(1, 1), QStringLiteral("never"));
    EXPECT_TRUE(Red(1, 4));
    EXPECT_EQ(OverduePanel(), QStringLiteral("逾期:1"));
}

// Pixels of `area` in `image` drawn in a clear red.
int RedPixels(const QImage& image, const QRect& area) {
    int red = 0;
    // QRect's bottom and right are inclusive (top + height − 1), so the loops cover the area
    // exactly.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A pixel counts only when its red is high and both green and blue are low, so grey
            // text and a white background never count.
            if (c.red() > 180 && c.green() < 90 && c.blue() < 90) ++red;
        }
    }
    return red;
}

// As drawn on the screen: the chosen row keeps the red of an overdue entry, and a chosen row
// that is not overdue gets none.
TEST_F(HealthWindowTest, AChosenOverdueRowStaysRed) {
    Open();
    Find<QTabWidget>("tabPage")->setCurrentIndex(1);
    window->show();
    QCoreApplication::processEvents();
    auto* grid = Find<QTableView>("fgDBList");
    const auto redIn = [&](int row) {
        // The viewport is grabbed anew for each check, after the click has repainted the
        // selection.
        const QImage shot = grid->viewport()->grab().toImage();
        return RedPixels(shot, grid->visualRect(grid->model()->index(row, 4)));
    };
    ClickListRow(1);  // "stale"
    ASSERT_TRUE(grid->selectionModel()->isRowSelected(1, {}));
    // More than ten red pixels means the overdue text is drawn red over the selection, not just a
    // stray pixel.
    EXPECT_GT(redIn(1), 10);
    ClickListRow(0);  // "fresh"
    ASSERT_TRUE(grid->selectionModel()->isRowSelected(0, {}));
    // With fresh selected, its cell holds no red at all.
    EXPECT_EQ(redIn(0), 0);
    // stale, no longer selected, is still red.
    EXPECT_GT(redIn(1), 10);
}

// ---- Size history chart ------------------------------------------------------------------

// 35 verified backups of "never" (row 2, no backup of its own before), a day apart, each a second
// longer than the one before; the 33rd is far smaller than the ones before it.
class SizeChartTest : public HealthWindowTest {
  protected:
    // 35 backups, five more than the chart keeps.
    static constexpr int kBackups = 35;
    // Index of the small backup; among the newest 30 it moves to 32 − 5 = 27.
    static constexpr int kDropAt = 32;
    void SetUp() override {
        HealthWindowTest::SetUp();
        for (int i = 0; i < kBackups; ++i) {
            char day[32], end[32];
            // Indexes 0 to 27 fall on days 1 to 28 of month 2, and 28 to 34 on days 1 to 7 of
            // month 3.
            std::snprintf(day, sizeof day, "2026-%02d-%02dT05:00:00", i < 28 ? 2 : 3,
                          i < 28 ? i + 1 : i - 27);
            // %.11s keeps the start's "YYYY-MM-DDT", so each run ends at 05:01 plus i seconds and
            // lasts 60 + i seconds; index 34 lasts 94.
            std::snprintf(end, sizeof end, "%.11s05:01:%02d", day, i);
            RunRecord r;
            r.start = day;
            r.end = end;
            r.type = kTypePgsql;
            r.name = "never";
            r.result = "done";
            r.verification = "verified";
            // 10000 + i bytes grows by one byte a backup, so the 2000-byte backup is far below its
            // neighbours.
            r.size = i == kDropAt ? 2000u : 10000u + static_cast<unsigned>(i);
            AppendRunRecord(platform::DefaultEnv(), files.runRecords, r);
        }
    }
    // What the chart window showed, kept for checks after it has closed.
    struct Seen {
        QString caption, entry;
        SizeHistory history;
        std::vector<QColor> barColours;
    };
    // Answers the next chart window with what it shows, then "離開".
    void ReadChart(Seen& seen) {
        // `seen` is captured by reference and must outlive the action, which runs only when the
        // chart opens.
        QueueModalAction([&seen](QWidget* w) {
            seen.caption = w->windowTitle();
            seen.entry = w->findChild<QLabel*>("lblEntry")->toolTip();
            auto* chart = w->findChild<SizeChart*>("picChart");
            seen.history = chart->History();
            const QImage shot = chart->grab().toImage();
            for (size_t i = 0; i < seen.history.points.size(); ++i) {
                // Each bar is sampled at its centre, one pixel above its bottom edge, so the pixel
                // read lies inside the bar.
                const QRect bar = chart->BarRect(i);
                seen.barColours.push_back(shot.pixelColor(bar.center().x(), bar.bottom() - 1));
            }
            ClickOn(w->findChild<QPushButton*>("cmdExit"));
        });
    }
    // The list grid must be visible on tab 1 for mouse and context events to land on its cells.
    void OpenList() {
        Open();
        Find<QTabWidget>("tabPage")->setCurrentIndex(1);
        window->show();
        QCoreApplication::processEvents();
    }
};

TEST_F(SizeChartTest, TheListsMenuShowsTheLast30VerifiedBackupsWithTheDropInRed) {
    OpenList();
    QStringList offered;
    // The menu is not run: the hook records what it offers and returns the size history action as
    // if it had been chosen.
    window->execMenu = [&](QMenu& menu, const QPoint&) -> QAction* {
        for (QAction* a : menu.actions()) offered << a->text();
        return menu.findChild<QAction*>("mnuSizeHistory");
    };
    Seen seen;
    ReadChart(seen);
    auto* grid = Find<QTableView>("fgDBList");
    // Row 2 is never, and column 1 is its name.
    const QPoint at = grid->visualRect(grid->model()->index(2, 1)).center();
    // A context menu event sent straight to the viewport, at the cell's centre, in local and
    // global coordinates.
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &click);

    // Exactly one action is offered.
    EXPECT_EQ(offered, QStringList{QStringLiteral("備份檔大小記錄")});
    EXPECT_EQ(seen.caption, QStringLiteral("備份檔大小記錄"));
    EXPECT_EQ(seen.entry, QStringLiteral("PGSQL never"));
    // The newest 30 of the entry's verified backups, oldest first: the first five are gone.
    ASSERT_EQ(seen.history.points.size(), 30u);
    // Index 5 is the oldest backup kept, ending at 05:01:05.
    EXPECT_EQ(seen.history.points.front().end, "2026-02-06T05:01:05");
    EXPECT_EQ(seen.history.points.back().end, "2026-03-07T05:01:34");
    // 94 seconds is index 34's 60 + 34.
    EXPECT_EQ(seen.history.points.back().seconds, 94);
    ASSERT_EQ(seen.barColours.size(), 30u);
    for (size_t i = 0; i < 30; ++i) {
        // Once the first five are dropped, the small backup moves from index 32 to 27.
        const bool drop = i == kDropAt - 5;
        EXPECT_EQ(seen.history.drops[i].has_value(), drop) << i;
        // The bar's colour marks a drop at the same points the history marks one.
        EXPECT_EQ(seen.barColours[i], drop ? SizeChart::kDropColour : SizeChart::kBarColour) << i;
    }
    // What `--history` prints for the entry: the same backups, the same one marked.
    std::ostringstream printed;
    // The same verified sizes printed with a limit of 50; the loop requires no more lines than the
    // chart's 30 points.
    PrintSizeHistory(*app->VerifiedSizesOf(kTypePgsql, "never"), 50, printed);
    std::istringstream lines(printed.str());
    std::string line;
    std::getline(lines, line);  // header
    for (size_t i = 0; std::getline(lines, line); ++i) {
        ASSERT_LT(i, seen.history.points.size());
        // rfind at position 0 tests that the line begins with the point's end time.
        EXPECT_EQ(line.rfind(seen.history.points[i].end, 0), 0u) << line;
        // A '<' in the printed line marks a drop.
        EXPECT_EQ(line.find('<') != std::string::npos, seen.history.drops[i].has_value()) << line;
    }
}

TEST_F(SizeChartTest, ADoubleClickOnTheHealthColumnsOpensTheChartAndOnTheNameDoesNot) {
    OpenList();
    auto* grid = Find<QTableView>("fgDBList");
    const auto doubleClick = [&](int row, int column) {
        const QPoint at = grid->visualRect(grid->model()->index(row, column)).center();
        // The first click chooses the row, the second one's double click opens.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    };
    // Every column from the last verified one through the drill time one must open the chart for
    // row 2.
    for (int column = BackupListTableModel::kLastVerifiedColumn;
         column <= BackupListTableModel::kDrillTimeColumn; ++column) {
        Seen seen;
        // Each chart gets its own answer; a column that opened nothing would leave that answer
        // queued, and TearDown reports it.
        ReadChart(seen);
        doubleClick(2, column);
        EXPECT_EQ(seen.history.points.size(), 30u) << column;
    }
    // "stale" has one verified backup: a chart of one bar and no drop.
    Seen seen;
    ReadChart(seen);
    doubleClick(1, BackupListTableModel::kSizeColumn);
    ASSERT_EQ(seen.history.points.size(), 1u);
    EXPECT_EQ(seen.history.points[0].size, 1536u);
    EXPECT_FALSE(seen.history.drops[0].has_value());
    // On the name nothing opens (an unexpected window would be noted by the test's end).
    doubleClick(2, 1);
}

TEST_F(HealthWindowTest, OverdueCheckShowsOneBalloonWithTheRowTextAndEntries) {
    Param("HideForm", "Y");
    tray = true;
    std::vector<std::pair<QString, QString>> balloons;
    // Built here rather than through Open because the balloon hook must be in place before
    // Form_Load, where the first overdue check runs.
    window = std::make_unique<FmVorlund>(*app);
    window->endProcess = [this] { ++exits; };
    window->trayAvailable = [this] { return tray; };
    window->showTrayMessage = [&](const QString& title, const QString& text) {
        balloons.emplace_back(title, text);
    };
    window->Form_Load(false);
    // Exactly one balloon, from the check at load.
    ASSERT_EQ(balloons.size(), 1u);
    EXPECT_EQ(balloons[0].first, QString::fromUtf8(kProgramTitle));
    // The overdue text, a line break, then each overdue entry as type and name; only stale is
    // overdue at this clock.
    EXPECT_EQ(balloons[0].second,
              QString::fromStdString(OverdueText(26) + "\n" + kTypePgsql + " stale"));
    // Already reported: the next hour's check says nothing new.
    clock.Advance(3600);
    app->scheduler.CheckOverdue();
    EXPECT_EQ(balloons.size(), 1u);
}

TEST_F(HealthWindowTest, WithoutAnIconTheOverdueCheckShowsNoBalloon) {
    // "HideForm" is "N": the row in the run log is the only word of it.
    bool shown = false;
    // tray stays false and HideForm is N, so there is no icon to show a balloon from.
    window = std::make_unique<FmVorlund>(*app);
    window->endProcess = [this] { ++exits; };
    window->trayAvailable = [this] { return tray; };
    window->showTrayMessage = [&](const QString&, const QString&) { shown = true; };
    window->Form_Load(false);
    EXPECT_FALSE(shown);
    const auto messages = LogMessages();
    // The log still gets the overdue row, of the important kind.
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        std::string(kKindImportant) + "|" + OverdueText(26)),
              messages.end());
}

// ---- Restore drill on request -------------------------------------------------------------

// The button refuses without a chosen row and for a type the drill does not cover, and starts
// nothing then.
TEST_F(MainWindowTest, DrillButtonNeedsAChosenDrillableEntry) {
    // The only entry is a SQL Server one, a type the drill does not cover.
    OpenOnList({{kTypeMssql, "ZEL", "sa", ScramblePassword(app->Settings(), "pw")}});
    struct Case {
        const char* what;
        int row;  // -1: none chosen
        const char* message;
    } cases[] = {{"no row chosen", -1, kMsgDrillChooseEntry},
                 {"a SQL Server entry", 0, kMsgDrillUnsupported}};
    // The cases run in order on the same window: first with no row chosen, then after row 0 is
    // clicked.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.row >= 0) ClickListRow(c.row);
        // Tab 2 holds the drill button; the row was chosen on the list tab beforehand.
        Find<QTabWidget>("tabPage")->setCurrentIndex(2);
        QString shown;
        QueueModalAction([&](QWidget* w) {
            // The message window shows its text through txtMsg's plainText property, and Return
            // closes it.
            shown = w->findChild<QWidget*>("txtMsg")->property("plainText").toString();
            QTest::keyClick(w, Qt::Key_Return);
        });
        ClickOn(Find("cmdDrill"));
        EXPECT_EQ(shown, QString::fromUtf8(c.message));
    }
    // No run record and no drill start row: a refused drill starts nothing.
    EXPECT_TRUE(ReadRunRecords(platform::DefaultEnv(), files.runRecords).empty());
    const auto messages = LogMessages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         std::string(kKindDbBackup) + "|" + kMsgDrillStarted),
              0);
}

// A real Access file backed up by the real engine, then drilled from the button: clean, then
// failed once the live file is gone. The run log carries the drill's rows, the list its result.
TEST_F(MainWindowTest, DrillButtonDrillsTheChosenEntryAndTheListShowsTheResult) {
    // Sets up the test's private ODBC drivers before the real engine runs.
    test::UsePrivateOdbcDrivers();
    const std::string db = dir.File("data/shop.mdb");
    fs::create_directories(dir.File("data"));
    // A copy, so removing the live file in the second case leaves the fixture alone.
    fs::copy_file(test::RealMdbFixture(), db);
    OpenOnList({{kTypeMdb, db, "", ""}});
    // The daily backup is run directly, so a verified backup exists before any drill.
    app->scheduler.RunDailyBackup();
    ASSERT_EQ(ReadRunRecords(platform::DefaultEnv(), files.runRecords).back().verification,
              "verified");
    // Paused after the run: the drill leaves it so.
    app->scheduler.CmdStopClick();
    ASSERT_FALSE(Timer("Timer1")->isActive());
    auto* grid = Find<QTableView>("fgDBList");
    const auto cell = [&](int column, int role = Qt::DisplayRole) {
        return grid->model()->index(0, column).data(role);
    };
    // Column 6, the drill result, is empty before any drill.
    EXPECT_EQ(cell(6).toString(), QString());

    struct Case {
        const char* what;
        bool removeLiveFile;
        const char* row;     // the run log's last drill row begins so
        const char* result;  // the list's drill column
        bool red;
    } cases[] = {{"clean", false, kMsgDrillDone, kDrillResultDone, false},
                 {"live file gone", true, kMsgDrillFailed, kDrillResultFailed, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The second case runs after the first, so removing the file now makes that drill fail.
        if (c.removeLiveFile) fs::remove(db);
        // Advancing a minute gives each drill its own time, which column 7 must match.
        clock.Advance(60);
        // The row is clicked on the list tab, where the grid is visible, and then the drill tab is
        // opened.
        Find<QTabWidget>("tabPage")->setCurrentIndex(1);
        ClickListRow(0);
        Find<QTabWidget>("tabPage")->setCurrentIndex(2);
        ClickOn(Find("cmdDrill"));
        // The run log is in view, the window usable again, the tick as it was.
        EXPECT_EQ(Find<QTabWidget>("tabPage")->currentIndex(), 0);
        EXPECT_TRUE(window->isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_FALSE(Timer("Timer1")->isActive());
        const std::vector<RunRecord> records =
            ReadRunRecords(platform::DefaultEnv(), files.runRecords);
        ASSERT_FALSE(records.empty());
        // The drill appends its own run record, marked by its verification value and named by the
        // file's path.
        EXPECT_EQ(records.back().verification, kDrillVerification);
        EXPECT_EQ(records.back().name, db);
        // Newest ordinary rows first: the result above its start.
        const auto& rows = app->log.Rows().Rows();
        const auto started = std::find_if(
            rows.begin(), rows.end(), [](const RunLogRow& r) { return r.msg == kMsgDrillStarted; });
        const auto ended = std::find_if(rows.begin(), rows.end(), [&](const RunLogRow& r) {
            return r.msg.rfind(c.row, 0) == 0;
        });
        ASSERT_NE(started, rows.end());
        ASSERT_NE(ended, rows.end());
        // A smaller index is newer, so the result row must come before the start row.
        EXPECT_LT(ended - rows.begin(), started - rows.begin());
        EXPECT_EQ(ended->dbName, db);
        EXPECT_EQ(cell(6).toString(), QString::fromUtf8(c.result));
        // Column 7 is the drill's time: the clock's current time in the calendar format.
        EXPECT_EQ(cell(7).toString().toStdString(), FormatTime(clock.Now(), "YYYY/MM/DD HH:NN:SS"));
        const QVariant colour = cell(6, Qt::ForegroundRole);
        EXPECT_EQ(colour.isValid() && colour.value<QBrush>().color() == QColor(Qt::red), c.red);
        if (c.red) {
            // A failed drill's tooltip says what was missing; only that word is looked for.
            EXPECT_TRUE(cell(6, Qt::ToolTipRole).toString().contains("missing"));
        }
    }
}

TEST_F(MainWindowTest, DeleteRemovesTheCurrentRowAndNothingWithoutOne) {
    app->list.Append({"MDB", "/a.mdb", "", ""});
    app->list.Append({"PGSQL", "zel", "BDGJ", ScramblePassword(app->Settings(), "4719")});
    SaveBackupList(app->env, app->files.list, app->list);
    app->list.Clear();
    Open();
    ClickOn(Find("cmdDeleteSetting"));  // no current row
    EXPECT_EQ(app->list.Count(), 2u);
    auto* grid = Find<QTableView>("fgDBList");
    // Setting the current index in code is enough for delete, which removes row 0, the Access
    // entry.
    grid->setCurrentIndex(grid->model()->index(0, 0));
    ClickOn(Find("cmdDeleteSetting"));
    ASSERT_EQ(app->list.Count(), 1u);
    EXPECT_EQ(app->list.Entries()[0].name, "zel");
    BackupList onDisk;
    LoadBackupList(app->env, app->files.list, onDisk);
    EXPECT_EQ(onDisk.Count(), 1u);
}

TEST_F(MainWindowTest, ListClickShowsTheLoginButNotForAccessEntries) {
    OpenOnList({{"MDB", "/a.mdb", "", ""},
                {"MSSQL", "ZEL", "sa", ScramblePassword(app->Settings(), "pw")}});
    // Row 1 is the SQL Server entry, and the band shows its login after a fixed label.
    ClickListRow(1);
    EXPECT_EQ(Status(), "登入帳號:sa");
    ClickListRow(0);
    // Row 0 is an Access entry, which has no login, so the band is emptied rather than left
    // showing the previous login.
    EXPECT_EQ(Status(), "");
}

TEST_F(MainWindowTest, DeleteLeavesNoLoginOfTheDeletedEntryInTheStatusBand) {
    OpenOnList({{"MSSQL", "ZEL", "sa", ScramblePassword(app->Settings(), "pw")},
                {"PGSQL", "zel", "BDGJ", ScramblePassword(app->Settings(), "4719")}});
    ClickListRow(0);
    ASSERT_EQ(Status(), "登入帳號:sa");
    ClickOn(Find("cmdDeleteSetting"));
    ASSERT_EQ(app->list.Count(), 1u);
    EXPECT_EQ(Status(), "");
}

// ---- Keyboard ---------------------------------------------------------------------------

TEST_F(MainWindowTest, TabLeavesBothGrids) {
    app->list.Append({"PGSQL", "ZEL", "BDGJ", ScramblePassword(app->Settings(), "4719")});
    app->list.Append({"PGSQL", "POS", "pos", ScramblePassword(app->Settings(), "x")});
    SaveBackupList(app->env, app->files.list, app->list);
    app->list.Clear();
    // An important log row gives the log grid a row 0 to make current.
    app->log.WriteFGLog(kKindImportant, "", "", "a line to stand on");
    Open();
    window->show();
    // The window must be active for focus changes and key events to behave as they do for the
    // operator.
    QApplication::setActiveWindow(window.get());
    // Tab 0 holds the log grid and tab 1 the list grid.
    for (const auto& [tab, name] : {std::pair{0, "fgSysLog"}, std::pair{1, "fgDBList"}}) {
        Find<QTabWidget>("tabPage")->setCurrentIndex(tab);
        auto* grid = Find<QTableView>(name);
        grid->setFocus(Qt::OtherFocusReason);
        grid->setCurrentIndex(grid->model()->index(0, 0));
        ASSERT_TRUE(grid->hasFocus()) << name;
        QTest::keyClick(grid, Qt::Key_Tab);
        EXPECT_FALSE(grid->hasFocus()) << name << " keeps the focus";
        // Tab moves the focus out of the grid instead of to the next cell, so the current column
        // stays 0.
        EXPECT_EQ(grid->currentIndex().column(), 0) << name << " moved to its next cell";
    }
}

TEST_F(MainWindowTest, ArrowKeysInTheListShowTheLoginAsAClickDoes) {
    app->list.Append({"PGSQL", "ZEL", "BDGJ", ScramblePassword(app->Settings(), "4719")});
    app->list.Append({"MSSQL", "POS", "sa", ScramblePassword(app->Settings(), "x")});
    app->list.Append({"MDB", "/a.mdb", "", ""});
    SaveBackupList(app->env, app->files.list, app->list);
    app->list.Clear();
    Open();
    Find<QTabWidget>("tabPage")->setCurrentIndex(1);
    window->show();
    QApplication::setActiveWindow(window.get());
    auto* grid = Find<QTableView>("fgDBList");
    grid->setFocus(Qt::OtherFocusReason);
    // The band is emptied first, so any later text can only come from choosing a row.
    Find<StatusPanel>("elaMsg")->SetText(QString());
    grid->setCurrentIndex(grid->model()->index(0, 0));
    EXPECT_EQ(Status(), "") << "a row chosen by the program shows nothing";
    // A key move is the operator's choice, like a click; row 1 is SQL Server, so its login is
    // shown.
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(grid->currentIndex().row(), 1);
    EXPECT_EQ(Status(), "登入帳號:sa");
    QTest::keyClick(grid, Qt::Key_Up);
    // Back on row 0, the band shows the PostgreSQL entry's login.
    EXPECT_EQ(Status(), "登入帳號:BDGJ");
    QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(grid->currentIndex().row(), 2);
    EXPECT_EQ(Status(), "") << "an Access entry shows no login";
}

TEST_F(MainWindowTest, EnterOnTheEntryDialogsOkAcceptsAndMarksTheFocusedButton) {
    Open();
    ClickOn(Find("optDBType(2)"));
    bool okMarked = false, cancelMarkedWhenFocused = false, okUnmarkedThen = false;
    QueueModalAction([&](QWidget* w) {
        auto* name = w->findChild<QLineEdit*>("txtDBName");
        auto* ok = w->findChild<QPushButton*>("cmdOK");
        auto* cancel = w->findChild<QPushButton*>("cmdCancel");
        QApplication::setActiveWindow(w);  // as the window manager does when it opens
        // Giving Cancel tab focus makes it the default button and takes the mark from OK.
        cancel->setFocus(Qt::TabFocusReason);
        cancelMarkedWhenFocused = cancel->isDefault();
        okUnmarkedThen = !ok->isDefault();
        // Focus goes back to the name box before typing.
        name->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(name, "zel");
        // Enter walks through the boxes to "確定"; there Enter presses it.
        for (const char* box : {"txtDBName", "txtLoginName", "txtLoginPWD"})
            QTest::keyClick(w->findChild<QLineEdit*>(box), Qt::Key_Return);
        EXPECT_TRUE(ok->hasFocus());
        okMarked = ok->isDefault();
        QTest::keyClick(ok, Qt::Key_Return);
        if (w->isVisible()) cancel->click();  // Enter failed: end the add all the same
    });
    ClickOn(Find("cmdNewSetting"));
    EXPECT_TRUE(okMarked);
    EXPECT_TRUE(cancelMarkedWhenFocused);
    EXPECT_TRUE(okUnmarkedThen);
    ASSERT_EQ(app->list.Count(), 1u);
    EXPECT_EQ(app->list.Entries()[0].name, "zel");  // a PostgreSQL name keeps its case
}

// ---- Settings commands -------------------------------------------------------------------

struct TimeKeyCase {
    const char* typed;    // nullptr: leave the keypad
    const char* message;  // nullptr: no message
    const char* box;
};

// Names each case by its typed text, or "(left)" when the keypad is left.
void PrintTo(const TimeKeyCase& c, std::ostream* os) { *os << (c.typed ? c.typed : "(left)"); }

class BackupTimeCommand : public MainWindowTest,
                          public ::testing::WithParamInterface<TimeKeyCase> {};

TEST_P(BackupTimeCommand, KeypadInputIsCheckedWrittenAndShown) {
    const TimeKeyCase& c = GetParam();
    Open();
    QString heading, offered;
    // The keypad is answered in place: Escape on its Enter button leaves it, and Return confirms.
    QueueModalAction([&](QWidget* w) {
        heading = w->windowTitle();
        offered = w->findChild<QLineEdit*>("txtDisp")->text();
        if (!c.typed) {
            QTest::keyClick(w->findChild<QWidget*>("cmdEnter"), Qt::Key_Escape);
            return;
        }
        w->findChild<QLineEdit*>("txtDisp")->setText(QString::fromUtf8(c.typed));
        QTest::keyClick(w->findChild<QWidget*>("cmdEnter"), Qt::Key_Return);
    });
    QString message;
    // Only invalid input opens a message, so only then is a confirm answer queued; an extra answer
    // would be left over at TearDown.
    if (c.message) AnswerSure(true, &message);
    ClickOn(Find("cmdBackupTime"));
    EXPECT_EQ(heading, "請輸入備份時間(四碼數字)");
    // The current 05:00 is offered without its colon.
    EXPECT_EQ(offered, "0500");
    if (c.message) {
        EXPECT_EQ(message, QString::fromUtf8(c.message));
    }
    // Valid input is shown and saved as HH:MM; invalid or abandoned input keeps 05:00 in both
    // places.
    EXPECT_EQ(Find<QLineEdit>("txtBackupTime")->text(), QString::fromUtf8(c.box));
    EXPECT_EQ(app->Settings().Read("Param", "BackupTime"), c.box);
}

// 0530, 2359 and 0000 pass; 2400 fails on the hour, 0560 on the minute, 05.0 on being digits, and
// three or five characters on length.
INSTANTIATE_TEST_SUITE_P(Inputs, BackupTimeCommand,
                         ::testing::Values(TimeKeyCase{"0530", nullptr, "05:30"},
                                           TimeKeyCase{"2359", nullptr, "23:59"},
                                           TimeKeyCase{"0000", nullptr, "00:00"},
                                           TimeKeyCase{"2400", kMsgBackupTimeHour, "05:00"},
                                           TimeKeyCase{"0560", kMsgBackupTimeMinute, "05:00"},
                                           TimeKeyCase{"05.0", kMsgBackupTimeNumeric, "05:00"},
                                           TimeKeyCase{"500", kMsgBackupTimeLength, "05:00"},
                                           TimeKeyCase{"05000", kMsgBackupTimeLength, "05:00"},
                                           TimeKeyCase{nullptr, nullptr, "05:00"}));

TEST_F(MainWindowTest, FolderBrowserCancelledOverAVanishedFolderShowsNotFound) {
    // BackupPath2 names a folder that is never created.
    Param("BackupPath2", dir.File("gone"));
    Open();
    // Answers the folder browser; cancelling it leads to the message checked next.
    AnswerDialog("");  // the browser, cancelled
    QString shown;
    int seconds = 0;
    QueueModalAction([&](QWidget* w) {
        shown = w->findChild<QWidget*>("txtMsg")->property("plainText").toString();
        // The message window's Seconds value, read while the window is open.
        seconds = frmMsg().Seconds();
        QTest::keyClick(w, Qt::Key_Return);
    });
    ClickOn(Find("cmdBackupDir2"));
    // The folder is named: three settings may each hold one.
    EXPECT_EQ(shown.toStdString(), "找不到您所設定的目錄\n" + dir.File("gone"));
    EXPECT_EQ(seconds, 10);
    // The box keeps the missing path instead of being cleared.
    EXPECT_EQ(Find<QLineEdit>("txtBackupPath2")->text().toStdString(), dir.File("gone"));
}

TEST_F(MainWindowTest, FolderBrowserCancelledOverAnExistingFolderWritesItAgain) {
    Open();
    QString title;
    // The folder browser is rejected directly, and its caption is kept.
    QueueModalAction([&](QWidget* w) {
        title = w->windowTitle();
        static_cast<QDialog*>(w)->reject();
    });
    ClickOn(Find("cmdBackupDir"));
    EXPECT_EQ(title, "選擇轉入檔案目錄");
    // After the cancel over an existing folder, BackupPath still names bak.
    EXPECT_EQ(app->Settings().Read("Param", "BackupPath"), dir.File("bak"));

    fs::create_directories(dir.File("logs"));
    // The log folder must exist to be picked; the choice goes to both the setting and its box.
    AnswerDialog(dir.File("logs"));
    ClickOn(Find("cmdLogPath"));
    EXPECT_EQ(app->Settings().Read("Param", "LogPath"), dir.File("logs"));
    EXPECT_EQ(Find<QLineEdit>("txtLogPath")->text().toStdString(), dir.File("logs"));
}

TEST_F(MainWindowTest, ToolLocationIsPickedWithItsFilter) {
    Open();
    const std::string tool = dir.File("other/pg_dump");
    Touch(tool);
    QString filters;
    AnswerDialog(tool, &filters);
    // The tool's button opens a file dialog carrying the tool's filter.
    ClickOn(Find("cmdPG_Dump"));
    // The program's own name, then every file; each pattern shows once.
    EXPECT_EQ(filters, "PG_Dump執行檔(pg_dump)||所有檔案 (*)");
    EXPECT_EQ(Find<QLineEdit>("txtPG_Dump")->text().toStdString(), tool);
    EXPECT_EQ(app->Settings().Read("PARAM", "PG_DUMP"), tool);

    AnswerDialog("", &filters);
    ClickOn(Find("cmdSQLDMO"));
    EXPECT_EQ(filters, "SQLDMO函式庫(*.so)||所有檔案 (*)");
    // Cancelling the library pick keeps the path SetUp wrote.
    EXPECT_EQ(app->Settings().Read("PARAM", "SQLDMO"), dir.File("tools/libtdsodbc.so"));
}

// The dialog's type column and its filter names speak the window's language.
TEST_F(MainWindowTest, FileDialogNamesTypesAndFiltersInChinese) {
    // A subfolder and four files, one for each type name checked.
    fs::create_directories(dir.File("pick/sub"));
    for (const char* name : {"shop.mdb", "libtdsodbc.so", "pg_dump", "zel.backup"})
        Touch(dir.File(std::string("pick/") + name));
    Open();
    std::map<std::string, QString> types;
    QString filters;
    QueueModalAction([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        filters = dialog->nameFilters().join("||");
        // The last choice lists every file, so all four appear whatever their extension.
        dialog->selectNameFilter(dialog->nameFilters().last());
        dialog->setDirectory(QString::fromStdString(dir.File("pick")));
        // The dialog's own file system model is found among its children; it supplies the type
        // column.
        auto* model = dialog->findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        for (const char* name : {"sub", "shop.mdb", "libtdsodbc.so", "pg_dump", "zel.backup"}) {
            const QString path = QString::fromStdString(dir.File(std::string("pick/") + name));
            // The model reads the folder on a thread of its own.
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return !model->type(model->index(path)).isEmpty(); }, 10000))
                << name;
            // Column 2 of the model is the type text the dialog shows.
            types[name] = model->index(path).siblingAtColumn(2).data().toString();
        }
        // Rejecting the dialog leaves the library setting unchanged.
        dialog->reject();
    });
    ClickOn(Find("cmdSQLDMO"));
    EXPECT_EQ(filters, "SQLDMO函式庫(*.so)||所有檔案 (*)");
    EXPECT_EQ(types["sub"], "資料夾");
    EXPECT_EQ(types["shop.mdb"], "Access 資料庫");
    EXPECT_EQ(types["libtdsodbc.so"], "SO 檔案");
    EXPECT_EQ(types["pg_dump"], "檔案");
    EXPECT_EQ(types["zel.backup"], "PostgreSQL 備份檔");
}

TEST_F(MainWindowTest, ToolFiltersShowTheLinuxFilesInTheirFolder) {
    // What the dialog lists for each choice of the filters, read the way it reads them.
    fs::create_directories(dir.File("lib"));
    for (const char* name : {"pg_dump", "pg_restore", "libtdsodbc.so", "README"})
        Touch(dir.File(std::string("lib/") + name));
    struct Case {
        const char* filter;
        std::vector<QStringList> listed;  // per choice
    } cases[] = {
        {kFilterPgDump, {{"pg_dump"}, {"README", "libtdsodbc.so", "pg_dump", "pg_restore"}}},
        {kFilterSqlDmo, {{"libtdsodbc.so"}, {"README", "libtdsodbc.so", "pg_dump", "pg_restore"}}},
    };
    for (const Case& c : cases) {
        // Splits the filter string into the dialog's choices, two for each tool.
        const std::vector<std::string> choices = DialogNameFilters(c.filter);
        ASSERT_EQ(choices.size(), c.listed.size()) << c.filter;
        for (size_t i = 0; i < choices.size(); ++i) {
            // The file dialog takes its patterns from the last parentheses of a choice.
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\(([^()]*)\\)$"))
                                                  .match(QString::fromStdString(choices[i]));
            ASSERT_TRUE(m.hasMatch()) << choices[i];
            const QStringList patterns = m.captured(1).split(QLatin1Char(' '));
            // QDir::Name sorts case-sensitively, so README comes before the lower-case names.
            QStringList listed = QDir(QString::fromStdString(dir.File("lib")))
                                     .entryList(patterns, QDir::Files, QDir::Name);
            EXPECT_EQ(listed, c.listed[i]) << choices[i];
        }
    }
}

TEST_F(MainWindowTest, FolderBrowserOpensInTheBoxFolderOrAtTheDesktop) {
    Open();
    QString opened;
    // Notes the folder the dialog opened in, then cancels it.
    auto cancelAndNoteFolder = [&](QWidget* w) {
        opened = qobject_cast<QFileDialog*>(w)->directory().absolutePath();
        static_cast<QDialog*>(w)->reject();
    };
    QueueModalAction(cancelAndNoteFolder);
    ClickOn(Find("cmdBackupDir"));
    // BackupPath names bak, which exists, so the browser opens there.
    EXPECT_EQ(opened.toStdString(), dir.File("bak"));

    // An empty box (and a box naming a missing folder) opens at the desktop.
    QueueModalAction(cancelAndNoteFolder);
    ClickOn(Find("cmdBackupDir2"));
    // BackupPath2 is never set in this test, so its box is empty.
    EXPECT_EQ(opened.toStdString(), BrowseStartFolder(""));
    EXPECT_EQ(BrowseStartFolder(dir.File("gone")), BrowseStartFolder(""));
    // The desktop start is not the process's working folder.
    EXPECT_NE(opened, QDir::currentPath());
}

// ---- Restore -----------------------------------------------------------------------------

TEST_F(MainWindowTest, RestoreWithoutItsProgramShowsNotFound) {
    // SetUp made no pg_restore in tools, so the button shows a message, and Space closes it.
    Open();
    QString shown;
    QueueModalAction([&](QWidget* w) {
        shown = w->findChild<QWidget*>("txtMsg")->property("plainText").toString();
        QTest::keyClick(w, Qt::Key_Space);
    });
    ClickOn(Find("cmdRestorePG"));
    EXPECT_TRUE(shown.startsWith("沒找到還原程式:\n"));
    // The message ends with the path of the program it looked for.
    EXPECT_TRUE(shown.endsWith("pg_restore"));
}

TEST_F(MainWindowTest, RestoreWithoutATerminalRunsInOurConsoleWithThePasswordInItsEnvironment) {
    // A stand-in pg_restore that reports its arguments and whether a password reached it.
    const std::string fake = dir.File("tools/pg_restore");
    // A shell script at the pg_restore path that prints its arguments, and prints pw-ok only when
    // PGPASSWORD holds the password typed below.
    Touch(fake,
          "#!/bin/sh\necho \"args: $*\"\n[ \"$PGPASSWORD\" = 'S3CRET' ] && echo pw-ok\nexit 0\n");
    // owner_all includes the owner's execute permission, so the script can run.
    fs::permissions(fake, fs::perms::owner_all);
    const std::string backup = dir.File("bak/3/ZEL_OLD.backup");
    Touch(backup);
    Param("PGHost", "db1.example");
    Param("PGPort", "5433");
    // The restore role named in the password prompt.
    WriteINI(platform::DefaultEnv(), files.settings, "Param", kRestoreRoleKey, "restorer");
    Open();
    // Answering false sends the restore to the window's own console.
    window->runRestoreInTerminal = [](const RestorePlan&) { return false; };

    // The answers are queued in the order the windows open: file dialog, confirm, name keypad,
    // password keypad.
    AnswerDialog(backup);
    QString question;
    AnswerSure(false, &question);  // not ZEL_OLD …
    QString offered;
    QueueModalAction([&](QWidget* w) {  // … but the typed name
        offered = w->findChild<QLineEdit*>("txtDisp")->text();
        w->findChild<QLineEdit*>("txtDisp")->setText("zel2");
        ClickOn(w->findChild<QPushButton*>("cmdEnter"));
    });
    QString passwordCaption, passwordPrompt;
    QueueModalAction([&](QWidget* w) {  // the role's password
        passwordCaption = w->windowTitle();
        passwordPrompt = w->findChild<QLabel*>("elaMsg")->text();
        w->findChild<QLineEdit*>("txtDisp")->setText("S3CRET");
        ClickOn(w->findChild<QPushButton*>("cmdEnter"));
    });
    ClickOn(Find("cmdRestorePG"));

    EXPECT_EQ(question, "請確認要還原的資料庫代號:\nZEL_OLD");
    EXPECT_EQ(offered, "ZEL");
    // The keypad says whose password it asks for, and on which server.
    EXPECT_EQ(passwordCaption, "密碼輸入視窗");
    EXPECT_EQ(passwordPrompt, "請輸入角色 restorer 在伺服器 db1.example:5433 的密碼");
    ASSERT_NE(window->Console(), nullptr);
    // Waits for the console's process, then lets the pending output events through before reading.
    window->Console()->WaitForEnd();
    QCoreApplication::processEvents();
    const QString out = window->Console()->Output();
    EXPECT_TRUE(out.contains("zel2")) << out.toStdString();
    EXPECT_TRUE(out.contains(QString::fromStdString(backup))) << out.toStdString();
    EXPECT_TRUE(out.contains("pw-ok")) << out.toStdString();
    // The password reaches the process only through its environment and never shows in the output.
    EXPECT_FALSE(out.contains("S3CRET"));
    // The script on disk never holds the password.
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        // Checks the script files in the temporary folder whose names begin with restoreZEL.
        if (entry.path().filename().string().rfind("restoreZEL", 0) == 0) {
            std::ifstream in(entry.path());
            std::string text((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(text.find("S3CRET"), std::string::npos);
        }
    }
}

TEST_F(MainWindowTest, RestoreEndsQuietlyWhenTheFileDialogIsCancelled) {
    Touch(dir.File("tools/pg_restore"));
    Open();
    // Any call of the restore hook fails the test, since cancelling the file pick must stop before
    // it.
    window->runRestoreInTerminal = [](const RestorePlan&) {
        ADD_FAILURE() << "restore started";
        return true;
    };
    AnswerDialog("");
    ClickOn(Find("cmdRestorePG"));
    // No script is written either.
    EXPECT_FALSE(fs::exists(dir.File("restoreZEL.sh")));
}

TEST_F(MainWindowTest, RestoreToABlankNameIsRefusedAndStartsNothing) {
    Touch(dir.File("tools/pg_restore"));
    const std::string backup = dir.File("bak/3/ZEL.backup");
    Touch(backup);
    Open();
    int started = 0;
    window->runRestoreInTerminal = [&](const RestorePlan&) {
        ++started;
        return true;
    };
    // An empty name and an all-blank name are each refused.
    for (const char* typed : {"", "   "}) {
        SCOPED_TRACE(std::string("typed '") + typed + "'");
        AnswerDialog(backup);
        // The confirm is answered No, so the keypad asks for a name.
        AnswerSure(false);
        // The typed text replaces the offered name.
        AnswerKeypad(typed);
        QString shown;
        QueueModalAction([&](QWidget* w) {
            shown = w->findChild<QWidget*>("txtMsg")->property("plainText").toString();
            QTest::keyClick(w, Qt::Key_Space);
        });
        ClickOn(Find("cmdRestorePG"));
        // The refusal comes as a message window with this text.
        EXPECT_EQ(shown.toStdString(), kMsgRestoreTargetBlank);
    }
    EXPECT_EQ(started, 0);
    EXPECT_EQ(window->Console(), nullptr);
    EXPECT_FALSE(fs::exists(dir.File("restoreZEL.sh")));
}

TEST_F(MainWindowTest, RestoreWhoseScriptCannotBeWrittenStartsNothing) {
    Touch(dir.File("tools/pg_restore"));
    const std::string backup = dir.File("bak/3/ZEL.backup");
    Touch(backup);
    // A folder stands where the script goes: neither removed nor replaced by the writer.
    fs::create_directories(dir.File("restoreZEL.sh/old"));
    Open();
    int started = 0;
    window->runRestoreInTerminal = [&](const RestorePlan&) {
        ++started;
        return true;
    };
    AnswerDialog(backup);
    // OK keeps the name taken from the file, so the next step writes the script.
    AnswerSure(true);
    QString reported;
    QueueModalAction([&](QWidget* w) {  // the error trap's warning box
        reported = w->objectName();
        static_cast<QDialog*>(w)->accept();
    });
    ClickOn(Find("cmdRestorePG"));
    // The warning box is the one named MsgBox.
    EXPECT_EQ(reported, "MsgBox");
    EXPECT_EQ(started, 0);
    EXPECT_EQ(window->Console(), nullptr);
    // The error trap writes vorlund.ERR in the program folder, and its text names WriteTEXT.
    std::ifstream err(dir.File("vorlund.ERR"));
    const std::string errText((std::istreambuf_iterator<char>(err)), {});
    EXPECT_NE(errText.find("WriteTEXT"), std::string::npos) << errText;
}

}  // namespace
}  // namespace vorlund::gui
