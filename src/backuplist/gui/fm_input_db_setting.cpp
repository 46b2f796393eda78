/*
 * A dialog that asks for a database name, a login and a password for an entry of a given type,
 * then checks whether the database can be reached. ShowInput drives it: it stores the type, clears
 * accepted_, shows the dialog through ExecModal, and reads the boxes only when OK has set
 * accepted_. OK and Cancel only set accepted_ and hide the dialog. An event filter on the three
 * boxes selects their text on focus, normalises the name when its box loses focus, and turns
 * Enter, Down and Up into moves between controls. The typed values are handed back even when the
 * check fails.
 */
#include "backuplist/gui/fm_input_db_setting.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "backuplist/list_commands.h"
#include "backuplist/list_editing.h"
#include "dialogs/gui/frm_sure.h"
#include "dialogs/gui/modal_seam.h"
#include "shell_base/error_log.h"
#include "util/gui/status_panel.h"
#include "util/gui/window_helpers.h"
#include "util/path_helpers.h"

namespace vorlund::gui {

FmInputDBSetting::FmInputDBSetting(SettingsFile settings, DbExistsCheck check, QWidget* parent)
    : QDialog(parent), settings_(std::move(settings)), check_(std::move(check)) {
    setObjectName(QStringLiteral("fmInputDBSetting"));
    setWindowTitle(QStringLiteral("資料庫設定"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(MingFont(12));
    setFixedSize(Px(7230), Px(3120));

    // Each box gets blue text and the dialog as its event filter, which is how eventFilter
    // receives its focus and key events.
    auto makeBox = [this](const char* name) {
        auto* box = new QLineEdit(this);
        box->setObjectName(QLatin1String(name));
        box->setStyleSheet(QStringLiteral("QLineEdit { color: #0000FF; }"));
        box->installEventFilter(this);
        return box;
    };
    txtDBName_ = makeBox("txtDBName");
    txtLoginName_ = makeBox("txtLoginName");
    txtLoginPWD_ = makeBox("txtLoginPWD");
    // The password is typed hidden: the dialog may be seen by others at the database host.
    txtLoginPWD_->setEchoMode(QLineEdit::Password);

    cmdOK_ = new QPushButton(QStringLiteral("確定"), this);
    cmdOK_->setObjectName(QStringLiteral("cmdOK"));
    cmdCancel_ = new QPushButton(QStringLiteral("取消"), this);
    cmdCancel_->setObjectName(QStringLiteral("cmdCancel"));
    for (QPushButton* b : {cmdOK_, cmdCancel_}) {
        // A focused button takes Enter as well as Space, and shows that it is the one Enter
        // presses; Enter in a box still only moves on to the next control.
        b->setAutoDefault(true);
        b->setMinimumHeight(Px(615));
    }

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("資料庫名稱"), this), 0, 0);
    fields->addWidget(txtDBName_, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("登入帳號"), this), 1, 0);
    fields->addWidget(txtLoginName_, 1, 1);
    fields->addWidget(new QLabel(QStringLiteral("登入密碼"), this), 2, 0);
    fields->addWidget(txtLoginPWD_, 2, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(cmdOK_);
    buttons->addStretch();
    buttons->addWidget(cmdCancel_);
    auto* body = new QHBoxLayout;
    body->addLayout(fields, 1);
    body->addLayout(buttons);

    auto* elaSBar = new QFrame(this);
    elaSBar->setObjectName(QStringLiteral("elaSBar"));
    auto* barLayout = new QHBoxLayout(elaSBar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    elaMsg_ = new StatusPanel(elaSBar);
    elaMsg_->setObjectName(QStringLiteral("elaMsg"));
    barLayout->addWidget(elaMsg_);

    auto* outer = new QVBoxLayout(this);
    outer->addLayout(body, 1);
    outer->addWidget(elaSBar);
    // The chain runs from name to login, password, OK and Cancel; focusNextChild and
    // focusPreviousChild in eventFilter move along it.
    setTabOrder(txtDBName_, txtLoginName_);
    setTabOrder(txtLoginName_, txtLoginPWD_);
    setTabOrder(txtLoginPWD_, cmdOK_);
    setTabOrder(cmdOK_, cmdCancel_);

    connect(cmdOK_, &QPushButton::clicked, this, [this] {
        // The name is normalised before the emptiness test, so the test applies to the normalised
        // text.
        NormaliseName();
        if (TrimText(S(txtDBName_->text())).empty()) {
            SureMessage(kMsgEnterDbName);
            return;
        }
        // Set before hiding, so ShowInput reads true once ExecModal returns.
        accepted_ = true;
        hide();
    });
    // Cancel goes through reject, so it behaves the same as the close box and Escape.
    connect(cmdCancel_, &QPushButton::clicked, this, [this] { reject(); });
}

void FmInputDBSetting::reject() {
    // Cancel and the close box alike.
    accepted_ = false;
    hide();
}

void FmInputDBSetting::NormaliseName() {
    // Normalises according to dbType_, which ShowInput sets before the dialog is shown.
    txtDBName_->setText(Q(NormaliseEntryName(dbType_, S(txtDBName_->text()))));
}

bool FmInputDBSetting::eventFilter(QObject* watched, QEvent* event) {
    auto* box = qobject_cast<QLineEdit*>(watched);
    // Objects other than the three boxes pass straight to the base class.
    if (!box) return QDialog::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::FocusIn:
            // After the click that gave the focus has placed the caret.
            QTimer::singleShot(0, box, [box] { box->selectAll(); });
            // Selects the text immediately as well as after the queued call, covering focus gained
            // without a click.
            box->selectAll();
            break;
        case QEvent::FocusOut:
            // Only the name box is normalised on leaving it, so the user sees the normalised name
            // before pressing OK.
            if (box == txtDBName_) NormaliseName();
            break;
        case QEvent::KeyPress: {
            const int k = static_cast<QKeyEvent*>(event)->key();
            if (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Down) {
                focusNextChild();
                return true;  // the Enter itself goes nowhere
            }
            if (k == Qt::Key_Up) {
                focusPreviousChild();
                return true;
            }
            break;
        }
        default:
            break;
    }
    // Events not taken above, including handled focus changes, still reach the base class.
    return QDialog::eventFilter(watched, event);
}

DbCheckResult FmInputDBSetting::CheckDBExists(const std::string& dbType, const std::string& dbName,
                                              const std::string& loginName,
                                              const std::string& loginPwd) {
    // Without a connection layer nothing can be checked; the entry is taken as typed.
    DbCheckResult result{check_ ? DbCheckOutcome::Failed : DbCheckOutcome::Reached};
    TrapErrors("fmInputDBSetting_CheckDBExists", ErrorReport::Box, [&] {
        if (check_) result = check_(dbType, dbName, loginName, loginPwd);
    });
    return result;
}

bool FmInputDBSetting::ShowInput(const std::string& dbType, std::string& dbName,
                                 std::string& loginName, std::string& loginPwd) {
    bool result = false;
    TrapErrors("fmInputDBSetting_ShowInput", ErrorReport::Box, [&] {
        dbType_ = dbType;
        // Cleared so that an acceptance from an earlier showing does not carry over.
        accepted_ = false;
        CenterForm(this);
        txtDBName_->setFocus();
        ExecModal(this);
        // After Cancel or the close box the output strings stay untouched and the result is false.
        if (!accepted_) return;
        std::string name = TrimText(S(txtDBName_->text()));
        std::string login = TrimText(S(txtLoginName_->text()));
        std::string pwd = TrimText(S(txtLoginPWD_->text()));
        // Runs before the outputs are set, so the caller receives whatever login and password it
        // leaves.
        ApplyLoginDefaults(settings_, login, pwd);
        // The outputs are filled before the check, so they hold the typed values whatever the
        // check finds.
        dbName = name;
        loginName = login;
        loginPwd = pwd;
        const DbCheckResult checked = CheckDBExists(dbType, name, login, pwd);
        // A reached database is accepted without asking anything.
        if (checked.Reached()) {
            result = true;
            return;
        }
        // Otherwise the user's answer to the check's question decides the result.
        result = SureQuestion(EntryCheckQuestion(checked));
    });
    return result;
}

}  // namespace vorlund::gui
