// Not a test: opens each window of the program the way an operator reaches it and saves a PNG
// of the whole screen while it is up, for checking the windows by eye (scripts/screenshots.sh
// runs it under a virtual X display with a window manager). The modal windows are answered
// through the modal seam once their picture is taken.
// Usage: vorlund_screenshot_tour OUTPUT_FOLDER PROGRAM_FOLDER
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "app/gui/fm_vorlund.h"
#include "app/gui/qt_ui_host.h"
#include "backup/pg_backup.h"
#include "backup/pg_restore.h"
#include "backup/run_record.h"
#include "backuplist/backup_list.h"
#include "backuplist/list_commands.h"
#include "backuplist/list_editing.h"
#include "backuplist/settings_commands.h"
#include "baselib/gui/frm_fg_date.h"
#include "dialogs/gui/frm_msg.h"
#include "dialogs/gui/frm_num_key.h"
#include "dialogs/gui/frm_sure.h"
#include "dialogs/gui/modal_seam.h"
#include "platform/platform.h"
#include "shell_base/globals.h"
#include "support/program_folder.h"
#include "util/gui/window_helpers.h"
#include "util/settings_store.h"

using namespace vorlund;
using namespace vorlund::gui;

namespace {
QString gOut;

// Lets the window manager map and draw the window, then saves the screen.
void Shot(const char* name) {
    QEventLoop loop;
    QTimer::singleShot(900, &loop, &QEventLoop::quit);
    loop.exec();
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    const QString file = gOut + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
    if (!screen.save(file)) std::fprintf(stderr, "could not save %s\n", qPrintable(file));
    std::printf("%s\n", qPrintable(file));
    std::fflush(stdout);
}

// Where a window landed, for checking the placement without looking: its frame, the screen's
// free area, and whether it sits in the area's bottom right corner or its middle.
void NotePlace(QWidget* w, const char* name, bool corner) {
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    const QRect area = WorkArea(screen->geometry(), screen->availableGeometry());
    const QRect frame = w->frameGeometry();
    const bool placed = corner ? frame.bottomRight() == area.bottomRight()
                               : std::abs(frame.center().x() - area.center().x()) <= 1 &&
                                     std::abs(frame.center().y() - area.center().y()) <= 1;
    std::FILE* out = std::fopen(qPrintable(gOut + QStringLiteral("/placement.txt")), "a");
    if (!out) return;
    std::fprintf(out, "%-24s frame %d,%d %dx%d  free area %d,%d %dx%d  %s: %s\n", name, frame.x(),
                 frame.y(), frame.width(), frame.height(), area.x(), area.y(), area.width(),
                 area.height(), corner ? "corner" : "middle", placed ? "yes" : "NO");
    std::fclose(out);
}

QPushButton* ButtonOf(QWidget* w, const char* name) {
    return w->findChild<QPushButton*>(QLatin1String(name));
}
}  // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER PROGRAM_FOLDER\n", argv[0]);
        return 2;
    }
    QApplication::setQuitOnLastWindowClosed(false);
    PrepareApplication(Q(kProgramTitle));
    gOut = QString::fromLocal8Bit(argv[1]);
    const std::string home = argv[2];
    QDir().mkpath(gOut);
    const ProgramFiles files = test::FilesIn(home);
    const test::ProgramFilesScope scope(files);

    // A real pg_dump when one is installed: its path is what the operator must read exactly.
    std::string pgDump = "/usr/lib/postgresql/15/bin/pg_dump";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
        const std::string candidate = e.path().string() + "/bin/pg_dump";
        if (std::filesystem::exists(candidate)) pgDump = candidate;
    }
    WriteINI(platform::DefaultEnv(), files.settings, "PARAM", "PG_Dump", pgDump);
    std::filesystem::create_directories(home + "/bak");
    const std::string backup = home + "/bak/ZEL_20261213.backup";
    std::ofstream(backup) << "x";

    App app(QtHost(), TheSystemClock(), platform::DefaultEnv(), files);
    // A list with a history: "shop" backed up daily for 35 days, one backup far smaller than
    // the ones before it; "zel" last verified three days ago (overdue); an Access file behind
    // a long path.
    const std::string longPath =
        "/srv/data/branch-offices/north-district/accounting-department/yearly-archives/2026/"
        "closing-books-and-ledgers/backup-candidates/ledger-and-inventory-of-the-north.mdb";
    for (const BackupEntry& e :
         {BackupEntry{kTypePgsql, "shop", "ops", ""}, BackupEntry{kTypePgsql, "zel", "ops", ""},
          BackupEntry{kTypeMdb, longPath, "", ""}})
        app.list.Append(e);
    SaveBackupList(app.env, app.files.list, app.list);
    app.list.Clear();
    const LocalTime now = app.clock.Now();
    const auto record = [&](const std::string& name, long long daysAgo, std::uintmax_t size,
                            long long seconds) {
        RunRecord r;
        const LocalTime end = now.PlusSeconds(-daysAgo * 86400);
        r.start = RunRecordTime(end.PlusSeconds(-seconds));
        r.end = RunRecordTime(end);
        r.type = kTypePgsql;
        r.name = name;
        r.result = "done";
        r.verification = "verified";
        r.size = size;
        AppendRunRecord(app.env, app.files.runRecords, r);
    };
    for (int day = 35; day >= 1; --day)
        record("shop", day, day == 4 ? 9u << 20 : (48u << 20) + (35u - day) * 200000u,
               300 + (35 - day) * 4);
    record("zel", 3, 120u << 20, 900);

    FmVorlund window(app);
    window.show();
    window.Form_Load(false);
    CenterForm(&window);
    window.findChild<QTabWidget*>(QStringLiteral("tabPage"))->setCurrentIndex(1);

    // The entry dialog, "確定" reached with the keyboard (so it is the marked button).
    window.findChild<QRadioButton*>(QStringLiteral("optDBType(2)"))->setChecked(true);
    QueueModalAction([](QWidget* w) {
        auto* name = w->findChild<QLineEdit*>(QStringLiteral("txtDBName"));
        name->setText(QStringLiteral("zel"));
        for (const char* box : {"txtDBName", "txtLoginName", "txtLoginPWD"})
            QTest::keyClick(w->findChild<QLineEdit*>(QLatin1String(box)), Qt::Key_Return);
        Shot("entry-dialog");
        ButtonOf(w, "cmdCancel")->click();
    });
    window.cmdNewSetting_Click();

    // The backup-time keypad, then the confirm window that refuses three digits.
    QueueModalAction([](QWidget* w) {
        w->findChild<QLineEdit*>(QStringLiteral("txtDisp"))->setText(QStringLiteral("500"));
        Shot("keypad");
        NotePlace(w, "keypad", true);
        ButtonOf(w, "cmdEnter")->click();
    });
    QueueModalAction([](QWidget* w) {
        Shot("confirm-message");
        NotePlace(w, "confirm-message", false);
        ButtonOf(w, "cmdOK")->click();
    });
    window.cmdBackupTime_Click();

    // A question with two buttons.
    QueueModalAction([](QWidget* w) {
        Shot("confirm-question");
        ButtonOf(w, "cmdCancel")->click();
    });
    SureQuestion(kMsgDbMissingAddAnyway);

    // The pg_dump picker in pg_dump's folder, and the folder browser.
    window.findChild<QTabWidget*>(QStringLiteral("tabPage"))->setCurrentIndex(2);
    QueueModalAction([pgDump](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        dialog->setDirectory(QString::fromStdString(pgDump).section(QLatin1Char('/'), 0, -2));
        Shot("file-dialog-pg_dump");
        dialog->reject();
    });
    window.cmdPG_Dump_Click();
    QueueModalAction([](QWidget* w) {
        Shot("folder-browser");
        static_cast<QDialog*>(w)->reject();
    });
    window.cmdBackupDir_Click();

    // The restore's questions: the backup file, keep the proposed database, its name. The
    // file dialog is photographed from the restore command itself; the two questions are asked
    // with the restore's own texts.
    QueueModalAction([backup](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        dialog->setDirectory(QString::fromStdString(backup).section(QLatin1Char('/'), 0, -2));
        Shot("restore-file");
        dialog->reject();
    });
    window.cmdRestorePG_Click();
    QueueModalAction([](QWidget* w) {
        Shot("restore-confirm");
        ButtonOf(w, "cmdCancel")->click();
    });
    frmSure().ShowMsg(std::string(kMsgConfirmRestoreDb) + "\n" + ProposedRestoreTarget(backup),
                      kRestoreConfirmTitle, "Y", nullptr, kRestoreOk, kRestoreCancel, false);
    QueueModalAction([](QWidget* w) {
        Shot("restore-database-name");
        NotePlace(w, "restore-database-name", true);
        ButtonOf(w, "cmdExit")->click();
    });
    std::string typed;
    frmANumKey().ShowInput2(typed, kMsgEnterRestoreDb, std::string(kRestoreDefaultDb));
    // Without a terminal the restore asks for the role's password on the keypad.
    QueueModalAction([](QWidget* w) {
        w->findChild<QLineEdit*>(QStringLiteral("txtDisp"))->setText(QStringLiteral("secret"));
        Shot("restore-password");
        NotePlace(w, "restore-password", true);
        ButtonOf(w, "cmdExit")->click();
    });
    frmANumKey().EnterPWD(typed, std::nullopt,
                          RestorePasswordPrompt(MakeRestoreRequest(app.Context(), backup, "ZEL")));

    // A folder that is gone, named in the message.
    QueueModalAction([](QWidget* w) {
        Shot("folder-not-found");
        NotePlace(w, "folder-not-found", false);
        QTest::keyClick(w, Qt::Key_Space);
    });
    frmMsg().ShowMsg(FolderNotFoundText("/mnt/backup2/vorlund"), kFolderNotFoundSeconds);

    // The calendar, its month arrows on the blue window.
    QueueModalAction([](QWidget* w) {
        Shot("calendar");
        ButtonOf(w, "cmdExit")->click();
    });
    frmFgDate().PickDate();

    // The list with the overdue entry chosen: its health stays red.
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabPage"));
    tabs->setCurrentIndex(1);
    auto* list = window.findChild<QTableView*>(QStringLiteral("fgDBList"));
    list->setFocus();
    list->selectRow(1);
    Shot("list-overdue-chosen");

    // The size history of "shop", the small backup in red.
    QueueModalAction([](QWidget* w) {
        Shot("size-chart");
        NotePlace(w, "size-chart", false);
        ButtonOf(w, "cmdExit")->click();
    });
    window.ShowSizeHistory(0);

    // The run log with a long path beside its result.
    app.log.WriteFGLog(kKindDbBackup, kTypeMdb, longPath, "備份完成");
    tabs->setCurrentIndex(0);
    Shot("run-log-long-path");

    std::printf("%zu window(s) not reached\n", PendingModalActions());
    std::fflush(nullptr);
    std::_Exit(PendingModalActions() == 0 ? 0 : 1);
}
