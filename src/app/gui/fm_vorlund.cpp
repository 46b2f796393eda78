/*
 * Builds and drives the program's main window: a header, three tabs (run log with start and pause,
 * the backup list with its folders, tools and restore) and a status band. What it shows comes from
 * the App it is given; App's scheduler, parameters, list and run log call back through function
 * members set in the constructor, which the destructor clears again. SyncScheduler turns the
 * scheduler's state into two QTimers and the visible buttons, and the timers call the scheduler
 * back. Form_Load runs after construction: it fills the header, then InitForm calls app_.SetUp and
 * does the first refresh of every grid, box and timer. The handlers mostly pass the chosen row or
 * value to the list and settings commands and show what they refuse; ending goes through
 * endProcess, by default without the usual unwinding.
 */
#include "app/gui/fm_vorlund.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "app/gui/fm_size_chart.h"
#include "app/gui/grid_models.h"
#include "app/gui/qt_ui_host.h"
#include "app/gui/restore_console.h"
#include "app/startup.h"
#include "app/version.h"
#include "backuplist/gui/fm_input_db_setting.h"
#include "backuplist/list_editing.h"
#include "backuplist/settings_commands.h"
#include "dialogs/gui/frm_msg.h"
#include "dialogs/gui/frm_num_key.h"
#include "dialogs/gui/frm_sure.h"
#include "platform/platform.h"
#include "shell_base/error_log.h"
#include "shell_base/globals.h"
#include "shell_base/run_log.h"
#include "util/dates.h"
#include "util/gui/status_panel.h"
#include "util/gui/window_helpers.h"
#include "util/path_helpers.h"

namespace vorlund::gui {
namespace {
// Shown in red on the third tab by InitForm.
constexpr const char* kPgNotice =
    "如果有安裝Postgres，請先執行PGAdmin連到任一資料庫，並且要記得儲存密碼";
constexpr const char* kMdbFilter = "MDB資料庫(*.mdb)|*.mdb";
constexpr const char* kCmdDrillCaption = "還原演練";
// Caption of the list's context menu item; the chart dialog it opens bears the same words as its
// title.
constexpr const char* kMnuSizeHistoryCaption = "備份檔大小記錄";
// The status band's count of overdue entries: "逾期:N".
constexpr const char* kOverduePanelPrefix = "逾期:";

// Read from the version macros; shown as the title's tooltip and as the first status text.
QString VersionText() {
    return QStringLiteral("V.%1.%2.%3")
        .arg(VORLUND_VERSION_MAJOR)
        .arg(VORLUND_VERSION_MINOR)
        .arg(VORLUND_VERSION_PATCH);
}

// Creates a named button with the given UTF-8 caption; the buttons made here share this minimum
// height.
QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QLatin1String(name));
    b->setMinimumHeight(Px(495));
    return b;
}

QLineEdit* Box(QWidget* parent, const char* name) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    return box;
}
}  // namespace

// Only builds the window and wires it to App; nothing is loaded from App's settings until
// Form_Load.
FmVorlund::FmVorlund(App& app, QWidget* parent) : QMainWindow(parent), app_(app) {
    setObjectName(QStringLiteral("fmVorlund"));
    setWindowTitle(QStringLiteral("Vorlund"));
    setFont(MingFont(12));
    resize(Px(12240), Px(7575));

    // One of the replaceable function members: each default is set here, and the code that uses
    // one checks it for null first.
    endProcess = [] {
        // Ends at once: no further window events; the system closes the open files.
        std::fflush(nullptr);
        std::_Exit(0);
    };
    trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    // Its bool tells cmdRestorePG_Click whether the restore was handed to a terminal.
    runRestoreInTerminal = [this](const RestorePlan& plan) {
        return RunRestoreInTerminal(app_.env, plan);
    };
    // QMenu::exec blocks and returns the chosen action, or null when the menu is dismissed.
    execMenu = [](QMenu& menu, const QPoint& globalPos) { return menu.exec(globalPos); };
    showTrayMessage = [this](const QString& title, const QString& text) {
        if (trayIcon_) trayIcon_->showMessage(title, text, QSystemTrayIcon::Warning);
    };

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    setCentralWidget(central);
    // BuildHeader and BuildStatusBand append to the central widget's layout, so it must be the
    // QVBoxLayout made above; the order of these three calls is the top-to-bottom order on screen.
    BuildHeader(central);
    BuildTabs();
    layout->addWidget(tabPage_, 1);
    BuildStatusBand(central);

    // A single-shot timer for the delayed automatic start and a repeating one for the scheduler's
    // tick; only SyncScheduler starts and stops them.
    timerStart_ = new QTimer(this);
    timerStart_->setObjectName(QStringLiteral("TimerStart"));
    timerStart_->setSingleShot(true);
    connect(timerStart_, &QTimer::timeout, this, [this] { app_.scheduler.TimerStartTimer(); });
    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    connect(timer1_, &QTimer::timeout, this, [this] { app_.scheduler.Timer1Timer(); });

    for (QTableView* grid : {fgSysLog_, fgDBList_})
        grid->setItemDelegate(new MarkKeepingDelegate(grid));
    runLogModel_ = new RunLogTableModel(app_.log.Rows(), this);
    fgSysLog_->setModel(runLogModel_);
    listModel_ = new BackupListTableModel(app_.list, this);
    fgDBList_->setModel(listModel_);
    // A row chosen with the keyboard shows its login as a click does.
    connect(fgDBList_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                // listKeyDown_ is true only between a key press and its release on the grid, so a
                // mouse click, which already reaches fgDBList_Click through the clicked signal, is
                // not handled twice; a change within the same row is skipped.
                if (listKeyDown_ && current.isValid() && current.row() != previous.row())
                    fgDBList_Click();
            });

    // Each callback captures this; the destructor resets every one of them so App keeps no pointer
    // into a destroyed window.
    app_.scheduler.onStateChanged = [this] { SyncScheduler(); };
    app_.params.onChanged = [this] { SyncParams(); };
    app_.list.onChanged = [this] {
        listModel_->Refresh();
        RefreshHealth();
    };
    app_.scheduler.onHealthChanged = [this] { RefreshHealth(); };
    // The inserted row's index is not used: the whole model is refreshed and the columns are
    // fitted again.
    app_.log.Rows().onInserted = [this](size_t) {
        runLogModel_->Refresh();
        FitGrids();
    };

    QtHost().SetMainWindow(this);
    QtHost().SetStatusPanel(elaMsg_);
    // Only a window with an icon shows a balloon; the run log has the same news.
    QtHost().trayMessage = [this](const QString& title, const QString& text) {
        if (trayIcon_ && showTrayMessage) showTrayMessage(title, text);
    };
    // Gives the timers and buttons the scheduler's state before any onStateChanged call.
    SyncScheduler();
}

// The callbacks go first so none reaches this window while it is torn down; the tray icon goes
// before the window is unregistered from QtHost.
FmVorlund::~FmVorlund() {
    app_.scheduler.onStateChanged = nullptr;
    app_.params.onChanged = nullptr;
    app_.list.onChanged = nullptr;
    app_.scheduler.onHealthChanged = nullptr;
    app_.log.Rows().onInserted = nullptr;
    QtHost().trayMessage = nullptr;
    RemoveTrayIcon();
    QtHost().SetMainWindow(nullptr);
    QtHost().SetStatusPanel(nullptr);
}

void FmVorlund::BuildHeader(QWidget* parent) {
    auto* elaHead = new QFrame(parent);
    elaHead->setObjectName(QStringLiteral("elaHead"));
    elaHead->setFrameShape(QFrame::StyledPanel);
    elaHead->setFixedHeight(Px(690));
    auto* row = new QHBoxLayout(elaHead);
    row->setContentsMargins(6, 0, 6, 0);
    // Placeholders: Form_Load replaces the third with today's date and gives the first and second
    // their tooltips.
    const char* texts[3] = {"R.221005", "資料庫自動備份作業", "2000/00/00"};
    for (int i = 0; i < 3; ++i) {
        lblHead_[i] = new QLabel(QString::fromUtf8(texts[i]), elaHead);
        lblHead_[i]->setObjectName(QStringLiteral("lblHead(%1)").arg(i));
    }
    lblHead_[1]->setFont(FixedMingFont(18));
    lblHead_[1]->setAlignment(Qt::AlignCenter);
    lblHead_[2]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(lblHead_[0], 1);
    row->addWidget(lblHead_[1], 2);
    row->addWidget(lblHead_[2], 1);
    // Requires that the parent already has a QVBoxLayout.
    static_cast<QVBoxLayout*>(parent->layout())->addWidget(elaHead);
}

void FmVorlund::BuildTabs() {
    tabPage_ = new QTabWidget(this);
    tabPage_->setObjectName(QStringLiteral("tabPage"));
    const QStringList captions = QStringLiteral("系統狀態|設定|其它").split(QLatin1Char('|'));

    // Tab 0: start, pause and the run log.
    auto* page0 = new QWidget(tabPage_);
    auto* l0 = new QVBoxLayout(page0);
    auto* buttons = new QHBoxLayout;
    cmdStart_ = Button(page0, "cmdStart", "啟動");
    cmdStop_ = Button(page0, "cmdStop", "暫停");
    for (QPushButton* b : {cmdStart_, cmdStop_}) b->setMinimumWidth(Px(1500));
    buttons->addWidget(cmdStart_);
    buttons->addWidget(cmdStop_);
    buttons->addStretch();
    l0->addLayout(buttons);
    fgSysLog_ = new QTableView(page0);
    fgSysLog_->setObjectName(QStringLiteral("fgSysLog"));
    fgSysLog_->verticalHeader()->hide();
    fgSysLog_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fgSysLog_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab moves on to the next control; the arrow keys move between the rows.
    fgSysLog_->setTabKeyNavigation(false);
    // The viewport's resize events reach eventFilter, which fits the columns to the new width.
    fgSysLog_->viewport()->installEventFilter(this);
    l0->addWidget(fgSysLog_, 1);
    // Stands where the icon's notifications used to arrive; the tray icon's signals call its
    // handler instead.
    frame1_ = new QFrame(page0);
    frame1_->setObjectName(QStringLiteral("Frame1"));
    frame1_->hide();
    // Both buttons only forward to the scheduler; which of them is visible follows startOffered
    // and pauseOffered in SyncScheduler.
    connect(cmdStart_, &QPushButton::clicked, this, [this] { app_.scheduler.CmdStartClick(); });
    connect(cmdStop_, &QPushButton::clicked, this, [this] { app_.scheduler.CmdStopClick(); });

    // Tab 1: backup time, tray switch, backup folder and the backup list.
    auto* page1 = new QWidget(tabPage_);
    auto* l1 = new QGridLayout(page1);
    cmdBackupTime_ = Button(page1, "cmdBackupTime", "資料庫備份時間");
    txtBackupTime_ = Box(page1, "txtBackupTime");
    // The time changes only through the number pad of cmdBackupTime_Click.
    txtBackupTime_->setReadOnly(true);
    txtBackupTime_->setFont(MingFont(20.25, true));
    txtBackupTime_->setStyleSheet(QStringLiteral("QLineEdit { color: red; }"));
    txtBackupTime_->setMaximumWidth(Px(1800));
    chkHideInTray_ = new QCheckBox(QStringLiteral("隱藏在系統列中"), page1);
    chkHideInTray_->setObjectName(QStringLiteral("chkHideInTray"));
    cmdBackupDir_ = Button(page1, "cmdBackupDir", "資料庫備份目錄");
    txtBackupPath_ = Box(page1, "txtBackupPath");
    l1->addWidget(cmdBackupTime_, 0, 0);
    l1->addWidget(txtBackupTime_, 0, 1);
    l1->addWidget(chkHideInTray_, 0, 2);
    l1->addWidget(cmdBackupDir_, 1, 0);
    l1->addWidget(txtBackupPath_, 1, 1, 1, 2);
    auto* listArea = new QFrame(page1);
    listArea->setFrameShape(QFrame::StyledPanel);
    auto* la = new QVBoxLayout(listArea);
    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(new QLabel(QStringLiteral("資料庫類型"), listArea));
    const char* optCaptions[3] = {"MDB檔", "SQL Server", "Postgres"};
    // The Tag property carries each button's type tag, read back by SelectedType and by InitForm's
    // disabling; its order matches optCaptions.
    const char* tags[3] = {kTypeMdb, kTypeMssql, kTypePgsql};
    for (int i = 0; i < 3; ++i) {
        optDBType_[i] = new QRadioButton(QString::fromUtf8(optCaptions[i]), listArea);
        optDBType_[i]->setObjectName(QStringLiteral("optDBType(%1)").arg(i));
        optDBType_[i]->setProperty("Tag", QString::fromUtf8(tags[i]));
        typeRow->addWidget(optDBType_[i]);
    }
    // MDB stays chosen until the user picks another type.
    optDBType_[0]->setChecked(true);
    typeRow->addStretch();
    cmdNewSetting_ = Button(listArea, "cmdNewSetting", "新增設定");
    cmdDeleteSetting_ = Button(listArea, "cmdDeleteSetting", "刪除設定");
    typeRow->addWidget(cmdNewSetting_);
    typeRow->addWidget(cmdDeleteSetting_);
    la->addLayout(typeRow);
    fgDBList_ = new QTableView(listArea);
    fgDBList_->setObjectName(QStringLiteral("fgDBList"));
    fgDBList_->verticalHeader()->hide();
    fgDBList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fgDBList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One selected row at a time, so CurrentListRow names a single entry.
    fgDBList_->setSelectionMode(QAbstractItemView::SingleSelection);
    fgDBList_->setTabKeyNavigation(false);
    // The grid's filter sees the key and focus events for listKeyDown_, the viewport's sees its
    // resizes.
    fgDBList_->installEventFilter(this);
    fgDBList_->viewport()->installEventFilter(this);
    la->addWidget(fgDBList_, 1);
    l1->addWidget(listArea, 2, 0, 1, 3);
    l1->setRowStretch(2, 1);
    l1->setColumnStretch(1, 1);
    // clicked fires only on a user's click, not when SyncParams calls setChecked, so showing a
    // stored value does not store it again.
    connect(chkHideInTray_, &QCheckBox::clicked, this,
            [this](bool ticked) { SetHideInTray(app_.params, app_.Settings(), ticked); });
    connect(cmdBackupTime_, &QPushButton::clicked, this, [this] { cmdBackupTime_Click(); });
    connect(cmdBackupDir_, &QPushButton::clicked, this, [this] { cmdBackupDir_Click(); });
    connect(cmdNewSetting_, &QPushButton::clicked, this, [this] { cmdNewSetting_Click(); });
    connect(cmdDeleteSetting_, &QPushButton::clicked, this, [this] { cmdDeleteSetting_Click(); });
    connect(fgDBList_, &QTableView::clicked, this, [this] { fgDBList_Click(); });
    // The size history: the list's menu, or a double click on an entry's health.
    fgDBList_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(fgDBList_, &QTableView::customContextMenuRequested, this,
            [this](const QPoint& pos) { fgDBList_ContextMenu(pos); });
    connect(fgDBList_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // Only the health columns, from kLastVerifiedColumn on, open the chart; a double click on
        // type or name does nothing.
        if (index.isValid() && index.column() >= BackupListTableModel::kLastVerifiedColumn)
            ShowSizeHistory(static_cast<size_t>(index.row()));
    });

    // Tab 2: run-log folder, tools, branch-data switch, restore, second backup folder.
    auto* page2 = new QWidget(tabPage_);
    auto* l2 = new QGridLayout(page2);
    cmdLogPath_ = Button(page2, "cmdLogPath", "作業記錄檔目錄");
    txtLogPath_ = Box(page2, "txtLogPath");
    cmdPG_Dump_ = Button(page2, "cmdPG_Dump", "指定pg_dump.exe");
    txtPG_Dump_ = Box(page2, "txtPG_Dump");
    lblMessage_ = new QLabel(page2);
    lblMessage_->setObjectName(QStringLiteral("lblMessage"));
    lblMessage_->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
    lblMessage_->setWordWrap(true);
    chkNoStoreDD_ = new QCheckBox(QStringLiteral("總部ZEL不備份分店交易資料"), page2);
    chkNoStoreDD_->setObjectName(QStringLiteral("chkNoStoreDD"));
    cmdRestorePG_ = Button(page2, "cmdRestorePG", kCmdRestorePGCaption);
    cmdDrill_ = Button(page2, "cmdDrill", kCmdDrillCaption);
    cmdSQLDMO_ = Button(page2, "cmdSQLDMO", "指定SQLDMO.DLL");
    txtSQLDMO_ = Box(page2, "txtSQLDMO");
    cmdBackupDir2_ = Button(page2, "cmdBackupDir2", "資料庫備份目錄2");
    txtBackupPath2_ = Box(page2, "txtBackupPath2");
    // Row counter: each pair shares row r, and the second widget of a pair advances it.
    int r = 0;
    l2->addWidget(cmdLogPath_, r, 0);
    l2->addWidget(txtLogPath_, r++, 1);
    l2->addWidget(cmdPG_Dump_, r, 0);
    l2->addWidget(txtPG_Dump_, r++, 1);
    l2->addWidget(lblMessage_, r++, 0, 1, 2);
    l2->addWidget(chkNoStoreDD_, r, 0);
    auto* restoreRow = new QHBoxLayout;
    restoreRow->addWidget(cmdRestorePG_);
    restoreRow->addWidget(cmdDrill_);
    restoreRow->addStretch();
    l2->addLayout(restoreRow, r++, 1);
    l2->addWidget(cmdSQLDMO_, r, 0);
    l2->addWidget(txtSQLDMO_, r++, 1);
    l2->addWidget(cmdBackupDir2_, r, 0);
    l2->addWidget(txtBackupPath2_, r++, 1);
    l2->setRowStretch(r, 1);
    l2->setColumnStretch(1, 1);
    connect(cmdLogPath_, &QPushButton::clicked, this, [this] { cmdLogPath_Click(); });
    connect(cmdPG_Dump_, &QPushButton::clicked, this, [this] { cmdPG_Dump_Click(); });
    connect(cmdSQLDMO_, &QPushButton::clicked, this, [this] { cmdSQLDMO_Click(); });
    connect(cmdBackupDir2_, &QPushButton::clicked, this, [this] { cmdBackupDir2_Click(); });
    connect(cmdRestorePG_, &QPushButton::clicked, this, [this] { cmdRestorePG_Click(); });
    connect(cmdDrill_, &QPushButton::clicked, this, [this] { cmdDrill_Click(); });
    connect(chkNoStoreDD_, &QCheckBox::clicked, this,
            [this](bool ticked) { SetNoStoreDD(app_.params, app_.Settings(), ticked); });

    // The boxes are the working copy the engines read: typing in one changes it for this run
    // only; the buttons beside them are what stores a value.
    const std::pair<QLineEdit*, std::string JobParams::*> boxes[] = {
        {txtBackupPath_, &JobParams::backupFolder},
        {txtBackupPath2_, &JobParams::secondBackupFolder},
        {txtLogPath_, &JobParams::logFolder},
        {txtPG_Dump_, &JobParams::pgDumpPath},
        {txtSQLDMO_, &JobParams::sqlServerDriver}};
    // textEdited, unlike textChanged, is not emitted by setText, so SyncParams writing a box does
    // not write the value back. field is copied into the lambda because a structured binding
    // cannot be captured directly before C++20.
    for (const auto& [box, field] : boxes) {
        connect(box, &QLineEdit::textEdited, this,
                [this, field = field](const QString& text) { app_.params.*field = S(text); });
    }

    tabPage_->addTab(page0, captions[0]);
    tabPage_->addTab(page1, captions[1]);
    tabPage_->addTab(page2, captions[2]);
}

void FmVorlund::BuildStatusBand(QWidget* parent) {
    auto* elaSBar = new QFrame(parent);
    elaSBar->setObjectName(QStringLiteral("elaSBar"));
    auto* row = new QHBoxLayout(elaSBar);
    row->setContentsMargins(0, 0, 0, 0);
    lblMode_ = new QLabel(elaSBar);
    lblMode_->setObjectName(QStringLiteral("lblMode"));
    lblMode_->setFrameShape(QFrame::Panel);
    lblMode_->setFrameShadow(QFrame::Sunken);
    lblMode_->setAlignment(Qt::AlignCenter);
    lblMode_->setMinimumWidth(Px(1200));
    elaMsg_ = new StatusPanel(elaSBar);
    elaMsg_->setObjectName(QStringLiteral("elaMsg"));
    lblStatus_ = new QLabel(elaSBar);
    lblStatus_->setObjectName(QStringLiteral("lblStatus"));
    QFont underlined = lblStatus_->font();
    underlined.setUnderline(true);
    lblStatus_->setFont(underlined);
    // The & makes Alt+Z the button's shortcut.
    cmdExit_ = Button(elaSBar, "cmdExit", "&Z結束");
    lblOverdue_ = new QLabel(elaSBar);
    lblOverdue_->setObjectName(QStringLiteral("lblOverdue"));
    lblOverdue_->setFrameShape(QFrame::Panel);
    lblOverdue_->setFrameShadow(QFrame::Sunken);
    lblOverdue_->setAlignment(Qt::AlignCenter);
    lblOverdue_->setMinimumWidth(Px(1000));
    // Shows zero until RefreshHealth counts the overdue entries.
    lblOverdue_->setText(QString::fromUtf8(kOverduePanelPrefix) + QLatin1Char('0'));
    row->addWidget(lblMode_);
    row->addWidget(elaMsg_, 1);
    row->addWidget(lblOverdue_);
    row->addWidget(lblStatus_);
    row->addWidget(cmdExit_);
    static_cast<QVBoxLayout*>(parent->layout())->addWidget(elaSBar);
    connect(cmdExit_, &QPushButton::clicked, this, [this] { cmdExit_Click(); });
}

// Called after construction; `minimise` shows the window minimised only once InitForm has
// finished. An error in any step is trapped and reported in a box.
void FmVorlund::Form_Load(bool minimise) {
    TrapErrors("Form_Load", ErrorReport::Box, [&] {
        const std::string exe = app_.env.ExecutablePath();
        // The file-date tooltip is set only when the executable's path names an existing file.
        if (FileExists(exe)) {
            const QDateTime stamp = QFileInfo(Q(exe)).lastModified();
            lblHead_[0]->setToolTip(QStringLiteral("檔案日期:") +
                                    QLocale::system().toString(stamp, QLocale::ShortFormat));
        }
        lblHead_[1]->setToolTip(VersionText());
        lblHead_[2]->setText(Q(DBDateDisp(Today())));
        lblStatus_->setText(Q(LeftChars(GetUserNameText(app_.env), 20)));
        elaMsg_->SetText(VersionText());
        lblMode_->clear();
        // Lets the header and status texts paint before InitForm's longer set-up begins.
        QCoreApplication::processEvents();
        InitForm();
        if (minimise) showMinimized();
    });
}

void FmVorlund::InitForm() {
    TrapErrors("InitForm", ErrorReport::Box, [&] {
        move(0, 0);
        lblMessage_->setText(Q(kPgNotice));
        fgSysLog_->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
        fgDBList_->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
        // Only type and name are shown; the login appears on request, the password never.
        fgDBList_->setColumnHidden(2, true);
        fgDBList_->setColumnHidden(3, true);
        // The callback handed to SetUp adds the tray icon only when params.hideInTray is on.
        app_.SetUp([this] {
            if (app_.params.hideInTray) AddTrayIcon();
        });
        for (QRadioButton* opt : optDBType_) {
            const std::string tag = S(opt->property("Tag").toString());
            // A type listed in disabledTypes keeps its button, but it cannot be chosen.
            opt->setEnabled(app_.disabledTypes.count(tag) == 0);
        }
        // After SetUp the grids, health panel, boxes and timers are all refreshed from App, and
        // the first tab is shown.
        listModel_->Refresh();
        RefreshHealth();
        SyncParams();
        SyncScheduler();
        tabPage_->setCurrentIndex(0);
        FitGrids();
    });
}

void FmVorlund::FitGrids() {
    // A long name gives way so that the result ("訊息") and the health columns stay in view.
    FitColumnsToGrid(fgSysLog_, kRunLogNameColumn);
    FitColumnsToGrid(fgDBList_, kListNameColumn);
}

void FmVorlund::SyncScheduler() {
    const Scheduler& s = app_.scheduler;
    // start() restarts a running timer's countdown, so timer1_ is started again only when it is
    // stopped or its interval changed; otherwise every sync would put off the next tick.
    if (s.tickOn && s.tickIntervalMs > 0) {
        if (!timer1_->isActive() || timer1_->interval() != s.tickIntervalMs)
            timer1_->start(s.tickIntervalMs);
    } else {
        timer1_->stop();
    }
    if (s.autoStartArmed && s.autoStartDelayMs > 0) {
        // Likewise an armed auto-start already counting down is left alone, so repeated syncs
        // cannot push it back; disarming or a zero delay stops it.
        if (!timerStart_->isActive()) timerStart_->start(s.autoStartDelayMs);
    } else {
        timerStart_->stop();
    }
    cmdStart_->setVisible(s.startOffered);
    cmdStop_->setVisible(s.pauseOffered);
    lblMode_->setText(Q(s.clockText));
}

// Recomputes every entry's health from App, counts the overdue ones and colours the band's count
// red only while it is above zero; the list's columns are fitted again because the health columns
// take new texts.
void FmVorlund::RefreshHealth() {
    const std::vector<EntryHealthRow> health = app_.Health();
    const size_t overdue = OverdueCount(health);
    listModel_->SetHealth(health);
    FitColumnsToGrid(fgDBList_, kListNameColumn);
    lblOverdue_->setText(QString::fromUtf8(kOverduePanelPrefix) + QString::number(overdue));
    lblOverdue_->setStyleSheet(overdue > 0 ? QStringLiteral("QLabel { color: red; }") : QString());
}

void FmVorlund::SyncParams() {
    const JobParams& p = app_.params;
    const std::pair<QLineEdit*, const std::string*> boxes[] = {
        {txtBackupTime_, &p.backupTime},
        {txtBackupPath_, &p.backupFolder},
        {txtBackupPath2_, &p.secondBackupFolder},
        {txtLogPath_, &p.logFolder},
        {txtPG_Dump_, &p.pgDumpPath},
        {txtSQLDMO_, &p.sqlServerDriver}};
    for (const auto& [box, value] : boxes) {
        // setText moves the cursor to the end and clears the undo history, so only a box whose
        // text differs from the stored value is written.
        if (box->text() != Q(*value)) box->setText(Q(*value));
    }
    // The check box shows the setting for the next start, not whether the tray is in use now.
    chkHideInTray_->setChecked(p.hideInTrayNextStart);
    chkNoStoreDD_->setChecked(p.skipBranchData);
}

// The icon file is the program name with .ico in the program folder; when it exists and loads it
// becomes the window icon, and the tray icon is made only where a tray is available.
void FmVorlund::AddTrayIcon() {
    const std::string iconFile =
        app_.files.folder + platform::kPathSeparator + platform::ProgramName() + ".ico";
    if (FileExists(iconFile)) {
        QIcon icon(Q(iconFile));
        if (!icon.isNull()) setWindowIcon(icon);
    }
    // Without trayIcon_, changeEvent never hides the window and no tray click reaches
    // Frame1_MouseDown.
    if (!trayAvailable || !trayAvailable()) {
        // No tray on this desktop: no icon, and minimising keeps the window reachable.
        return;
    }
    QIcon icon = windowIcon();
    // When the window has no icon with any size, a standard style icon is used for the tray
    // instead.
    if (icon.isNull() || icon.availableSizes().isEmpty())
        icon = style()->standardIcon(QStyle::SP_DriveHDIcon);
    trayIcon_ = new QSystemTrayIcon(icon, this);
    trayIcon_->setObjectName(QStringLiteral("mTrayIcon"));
    trayIcon_->setToolTip(Q(kProgramTitle));
    connect(trayIcon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // A left click arrives on release; the right button does nothing.
                if (reason == QSystemTrayIcon::Trigger) Frame1_MouseDown(kTrayLeftButtonUp);
            });
    trayIcon_->show();
}

// A second call, as from the destructor after cmdExit_Click, finds trayIcon_ null and does
// nothing.
void FmVorlund::RemoveTrayIcon() {
    if (!trayIcon_) return;
    trayIcon_->hide();
    delete trayIcon_;
    trayIcon_ = nullptr;
}

void FmVorlund::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    // Only a window with an icon to come back from may leave the screen.
    if (app_.params.hideInTray && trayIcon_ && isMinimized()) {
        // The hide waits for the next pass of the event loop and checks again then, so a window
        // restored in the meantime stays shown.
        QTimer::singleShot(0, this, [this] {
            if (isMinimized()) hide();
        });
    }
}

// Never consumes an event: each one goes on to QMainWindow::eventFilter after being looked at.
bool FmVorlund::eventFilter(QObject* watched, QEvent* event) {
    // The columns follow the grid's width.
    if (event->type() == QEvent::Resize && fgSysLog_ && watched == fgSysLog_->viewport())
        FitColumnsToGrid(fgSysLog_, kRunLogNameColumn);
    if (event->type() == QEvent::Resize && fgDBList_ && watched == fgDBList_->viewport())
        FitColumnsToGrid(fgDBList_, kListNameColumn);
    // listKeyDown_ is true from a key press on the list until the key is released or the list
    // loses focus; the selection handler in the constructor reads it.
    if (watched == fgDBList_) {
        if (event->type() == QEvent::KeyPress) listKeyDown_ = true;
        if (event->type() == QEvent::KeyRelease || event->type() == QEvent::FocusOut)
            listKeyDown_ = false;
    }
    return QMainWindow::eventFilter(watched, event);
}

void FmVorlund::Frame1_MouseDown(int code) {
    // Does nothing unless the tray is in use; a code other than kTrayLeftButtonUp only resets the
    // busy pointer.
    if (!app_.params.hideInTray) return;
    if (code == kTrayLeftButtonUp) {
        QCoreApplication::processEvents();
        showNormal();
        activateWindow();
        raise();
    }
    QtHost().SetBusyPointer(false);
}

// The close is always ignored: closing goes through cmdExit_Click, which ends the process through
// endProcess; with endProcess null the window simply stays open.
void FmVorlund::closeEvent(QCloseEvent* event) {
    BestEffort("fmVorlund_Form_QueryUnload:StatusPanel", [&] { elaMsg_->SetText(QString()); });
    BestEffort("fmVorlund_Form_QueryUnload:cmdExit_Click", [&] { cmdExit_Click(); });
    event->ignore();
}

// The tray icon is removed here because the default endProcess leaves without running destructors.
void FmVorlund::cmdExit_Click() {
    BestEffort("fmVorlund_cmdExit_Click:StatusPanel", [&] { elaMsg_->SetText(QString()); });
    BestEffort("fmVorlund_cmdExit_Click:TrayIcon", [&] { RemoveTrayIcon(); });
    if (endProcess) endProcess();
}

// Empty when no type button is checked.
std::string FmVorlund::SelectedType() const {
    for (QRadioButton* opt : optDBType_) {
        if (opt->isChecked()) return S(opt->property("Tag").toString());
    }
    return {};
}

std::optional<size_t> FmVorlund::CurrentListRow() const {
    const QModelIndex current = fgDBList_->currentIndex();
    if (!current.isValid()) return std::nullopt;
    return static_cast<size_t>(current.row());
}

void FmVorlund::cmdNewSetting_Click() {
    // Counted outside TrapErrors, so the new row is still selected when an error was trapped after
    // the entry was added.
    const size_t countBefore = app_.list.Count();
    TrapErrors("fmVorlund_cmdNewSetting_Click", ErrorReport::Box, [&] {
        const std::string type = SelectedType();
        if (type == kTypeMdb) {
            commonDialog1_.filter = kMdbFilter;
            const std::string file = commonDialog1_.ShowOpen(this);
            if (!file.empty()) {
                // The next open dialog starts in the chosen file's folder.
                commonDialog1_.initDir = GetPath(file);
                // An MDB entry has no login or password: its file path is its name.
                CheckSettingExists(app_.Context(), app_.list, kTypeMdb, file, "", "");
            }
        } else if (type == kTypeMssql || type == kTypePgsql) {
            FmInputDBSetting input(app_.Settings(), app_.dbExists, this);
            std::string name, login, password;
            if (input.ShowInput(type, name, login, password))
                CheckSettingExists(app_.Context(), app_.list, type, name, login, password);
        }
        // Saved after either kind of dialog, a cancelled one included, unless an error was trapped
        // first.
        SaveBackupList(app_.env, app_.files.list, app_.list);
    });
    // The new entry (the list's last) is shown and chosen, even when the list is longer than
    // the grid.
    if (app_.list.Count() > countBefore) {
        const QModelIndex added = listModel_->index(static_cast<int>(app_.list.Count()) - 1, 0);
        fgDBList_->setCurrentIndex(added);
        fgDBList_->scrollTo(added);
    }
}

// A true result from DeleteSetting is taken as a deletion, after which the status band is cleared;
// with no current row DeleteSetting receives nullopt.
void FmVorlund::cmdDeleteSetting_Click() {
    // The status band may still show the deleted entry's login.
    if (DeleteSetting(app_.Context(), app_.list, CurrentListRow())) app_.ui.ShowStatus("", 0);
}

// Also reached from keyboard moves through the selection handler in the constructor.
void FmVorlund::fgDBList_Click() { ShowEntryLogin(app_.Context(), app_.list, CurrentListRow()); }

void FmVorlund::cmdBackupTime_Click() {
    TrapErrors("fmVorlund_cmdBackupTime_Click", ErrorReport::Box, [&] {
        std::string typed;
        // A cancelled number pad leaves everything as it was.
        if (!frmNumKey().ShowInput2(typed, kBackupTimeHeading, std::string(kBackupTimeDefault)))
            return;
        // An empty refusal means SetBackupTime took the time; otherwise the refusal is shown.
        const std::string refusal = SetBackupTime(app_.params, app_.Settings(), typed);
        if (!refusal.empty()) SureMessage(refusal);
    });
}

void FmVorlund::FolderCommand(int which) {
    // `which` is a FolderSetting passed as an int; FolderCommand(setting).box names the JobParams
    // field it edits.
    const auto setting = static_cast<FolderSetting>(which);
    // The browser opens in the box's folder; a cancelled browser hands back nothing.
    std::string picked = app_.params.*vorlund::FolderCommand(setting).box;
    if (!SelectDir(this, picked)) picked.clear();
    // Shown while the box still holds the folder that was not found.
    std::string& box = app_.params.*vorlund::FolderCommand(setting).box;
    ApplyFolderChoice(app_.params, app_.Settings(), setting, picked, [&box] {
        frmMsg().ShowMsg(FolderNotFoundText(box), kFolderNotFoundSeconds);
    });
}

void FmVorlund::cmdBackupDir_Click() { FolderCommand(int(FolderSetting::BackupPath)); }
void FmVorlund::cmdBackupDir2_Click() { FolderCommand(int(FolderSetting::BackupPath2)); }
void FmVorlund::cmdLogPath_Click() { FolderCommand(int(FolderSetting::LogPath)); }

void FmVorlund::ToolCommand(int which) {
    const auto setting = static_cast<ToolSetting>(which);
    // picked stays empty when the dialog is cancelled or throws, and ApplyToolChoice is still
    // called with it, outside the trap.
    std::string picked;
    TrapErrors(vorlund::ToolCommand(setting).label, ErrorReport::Box, [&] {
        commonDialog1_.filter = vorlund::ToolCommand(setting).filter;
        picked = commonDialog1_.ShowOpen(this);
    });
    ApplyToolChoice(app_.params, app_.Settings(), setting, picked);
}

void FmVorlund::cmdPG_Dump_Click() { ToolCommand(int(ToolSetting::PgDump)); }
void FmVorlund::cmdSQLDMO_Click() { ToolCommand(int(ToolSetting::SqlDmo)); }

void FmVorlund::cmdRestorePG_Click() {
    TrapErrors(kRestoreErrLabel, ErrorReport::Box, [&] {
        // pg_restore is looked for beside the configured pg_dump; a missing program is reported
        // together with its path.
        const std::string program = RestoreProgramPath(app_.params.pgDumpPath);
        if (!FileExists(program)) {
            frmMsg().ShowMsg(std::string(kMsgRestoreProgramMissing) + "\n" + program);
            return;
        }
        commonDialog1_.filter = kRestoreFileFilter;
        const std::string file = commonDialog1_.ShowOpen(this);
        // A cancelled dialog or a file that no longer exists ends the command without a message.
        if (file.empty() || !FileExists(file)) return;

        std::string target = ProposedRestoreTarget(file);
        const bool keep = frmSure().ShowMsg(std::string(kMsgConfirmRestoreDb) + "\n" + target,
                                            kRestoreConfirmTitle, "Y", nullptr, kRestoreOk,
                                            kRestoreCancel, false);
        // Declining the proposed database is not cancelling: another name is asked for, and only a
        // cancelled prompt ends the command.
        if (!keep) {
            std::string typed;
            if (!frmANumKey().ShowInput2(typed, kMsgEnterRestoreDb, std::string(kRestoreDefaultDb)))
                return;
            target = typed;
        }
        // A blank name would restore into the role's own database.
        if (!ValidRestoreTarget(target)) {
            frmMsg().ShowMsg(kMsgRestoreTargetBlank);
            return;
        }

        RestorePlan plan = BuildRestoreScript(app_.Context(), file, target);
        // Reported by the writer; whatever file is left in its place is not this restore.
        if (!WriteRestoreScript(app_.env, plan)) return;
        QCoreApplication::processEvents();
        // A true result means the restore went to a terminal and the command ends here; false
        // falls through to the in-window console.
        if (runRestoreInTerminal && runRestoreInTerminal(plan)) return;

        // No terminal to type the password into: ask for it here and hand it to pg_restore
        // through its environment only.
        std::string password;
        if (!frmANumKey().EnterPWD(password, std::nullopt, RestorePasswordPrompt(plan.request)))
            return;
        WithPassword(plan, password);
        // Created once as the window's child, so later restores reuse the same console.
        if (!console_) console_ = new RestoreConsole(this);
        console_->show();
        console_->Start(plan.run);
    });
}

void FmVorlund::cmdDrill_Click() {
    TrapErrors("fmVorlund_cmdDrill_Click", ErrorReport::Box, [&] {
        const std::optional<size_t> row = CurrentListRow();
        const std::string refusal = DrillRefusal(app_.list, row);
        if (!refusal.empty()) {
            frmMsg().ShowMsg(refusal);
            return;
        }
        // *row is read only after DrillRefusal returned no refusal for that row, and the entry is
        // copied before the drill starts.
        const BackupEntry entry = app_.list.Entries()[*row];
        // The run log is where the drill's rows come in while it runs.
        tabPage_->setCurrentIndex(0);
        app_.scheduler.DrillEntry(entry);
    });
}

void FmVorlund::fgDBList_ContextMenu(const QPoint& pos) {
    // A right click off the rows opens no menu.
    const QModelIndex index = fgDBList_->indexAt(pos);
    if (!index.isValid()) return;
    // The clicked row becomes current first, so the chart belongs to the row shown as chosen.
    fgDBList_->setCurrentIndex(index);
    QMenu menu(this);
    QAction* sizeHistory = menu.addAction(Q(kMnuSizeHistoryCaption));
    sizeHistory->setObjectName(QStringLiteral("mnuSizeHistory"));
    // With execMenu null, or the menu dismissed, no chart opens.
    if (execMenu && execMenu(menu, fgDBList_->viewport()->mapToGlobal(pos)) == sizeHistory)
        ShowSizeHistory(static_cast<size_t>(index.row()));
}

void FmVorlund::ShowSizeHistory(size_t row) {
    TrapErrors("fmVorlund_ShowSizeHistory", ErrorReport::Box, [&] {
        // A row past the list's end is ignored.
        if (row >= app_.list.Count()) return;
        const BackupEntry entry = app_.list.Entries()[row];
        // An unreadable run record is in the error log; the chart then has nothing to show.
        const std::vector<SizePoint> points =
            app_.VerifiedSizesOf(entry.type, entry.name).value_or(std::vector<SizePoint>{});
        if (!sizeChart_) sizeChart_ = new FmSizeChart(this);
        // The same shrinkAlertPercent decides which bars ShownSizeHistory marks as drops and is
        // named in their tooltips.
        sizeChart_->ShowHistory(entry.type, entry.name,
                                ShownSizeHistory(points, app_.params.shrinkAlertPercent),
                                app_.params.shrinkAlertPercent);
    });
}

}  // namespace vorlund::gui
