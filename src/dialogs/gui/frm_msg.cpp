#include "dialogs/gui/frm_msg.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTimer>

#include "dialogs/gui/modal_seam.h"
#include "shell_base/globals.h"
#include "shell_base/ui_host.h"
#include "util/gui/window_helpers.h"

namespace vorlund::gui {

TimedMsgWindow::TimedMsgWindow(const QString& name, int widthTwips, int heightTwips, bool topMost)
    : topMost_(topMost) {
    setObjectName(name);
    // Fixed border, no control box: the window closes on its own, on a key or on a click.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(Px(widthTwips), Px(heightTwips));

    frame1_ = new QFrame(this);
    frame1_->setObjectName(QStringLiteral("Frame1"));
    frame1_->setGeometry(rect());
    frame1_->setAutoFillBackground(true);
    QPalette framePal = frame1_->palette();
    framePal.setColor(QPalette::Window, QColor(0x00, 0x00, 0xC0));  // dark blue
    frame1_->setPalette(framePal);

    lblCustName_ = new QLabel(Q(gCustName), frame1_);
    lblCustName_->setObjectName(QStringLiteral("lblCustName"));
    lblCustName_->setFont(NamedFont(QStringLiteral("Arial"), 14.25));
    lblCustName_->setStyleSheet(QStringLiteral("color: #80FFFF;"));
    lblCustName_->setGeometry(8, 6, width() / 2 - 8, 28);

    lblMsg_ = new QLabel(QApplication::applicationDisplayName(), frame1_);
    lblMsg_->setObjectName(QStringLiteral("lblMsg"));
    lblMsg_->setFont(NamedFont(QStringLiteral("Times New Roman"), 18, true));
    lblMsg_->setStyleSheet(QStringLiteral("color: #80FFFF;"));
    lblMsg_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblMsg_->setGeometry(width() / 2, 6, width() / 2 - 8, 28);

    imgLogo_ = new QLabel(frame1_);
    imgLogo_->setObjectName(QStringLiteral("imgLogo"));
    imgLogo_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48, 48));
    imgLogo_->setGeometry(8, 44, 56, 56);

    txtMsg_ = new QPlainTextEdit(frame1_);
    txtMsg_->setObjectName(QStringLiteral("txtMsg"));
    txtMsg_->setReadOnly(true);
    txtMsg_->setFont(NamedFont(QStringLiteral("Times New Roman"), 15.75, true));
    txtMsg_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: #FFFFC0; color: #C00000; }"));
    txtMsg_->setGeometry(70, 44, width() - 78, height() - 52);

    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    connect(timer1_, &QTimer::timeout, this, &TimedMsgWindow::Tick);

    // Key preview: keys and clicks on the children reach the window first.
    for (QWidget* w :
         {static_cast<QWidget*>(frame1_), static_cast<QWidget*>(txtMsg_), txtMsg_->viewport()})
        w->installEventFilter(this);
    setFocusPolicy(Qt::StrongFocus);

    if (topMost_) {
        formSet_.SetParentForm(this);
        formSet_.SetAlwaysOnTop(true);
    }
}

void TimedMsgWindow::Start(const std::string& msg, int seconds) {
    seconds_ = seconds;
    ticks_ = 0;
    timer1_->start(1000);
    txtMsg_->setPlainText(Q(msg));
}

void TimedMsgWindow::ShowMsg(const std::string& msg, int seconds) {
    // A window still up from ShowGo is taken down so that it can come back modally.
    hide();
    setWindowFlag(Qt::WindowStaysOnTopHint, topMost_);
    Start(msg, seconds);
    setEnabled(true);
    CenterForm(this);
    ExecModal(this);
    timer1_->stop();
}

void TimedMsgWindow::ShowGo(const std::string& msg, int seconds) {
    Start(msg, seconds);
    CenterForm(this);
    formSet_.SetParentForm(this);
    formSet_.SetAlwaysOnTop(true);
    setEnabled(false);
    setWindowModality(Qt::NonModal);
    show();
}

void TimedMsgWindow::Tick() {
    ++ticks_;
    if (ticks_ < seconds_) {
        Ui().Beep(1);
        if (!topMost_) {
            setEnabled(true);
            activateWindow();
            setFocus();
        }
        return;
    }
    CloseMsg();
}

void TimedMsgWindow::CloseMsg() {
    timer1_->stop();
    hide();
}

void TimedMsgWindow::reject() { CloseMsg(); }

void TimedMsgWindow::keyPressEvent(QKeyEvent* event) {
    // Any key that gives a character closes the window, Enter, Escape and Backspace included.
    if (isEnabled() && !event->text().isEmpty()) {
        CloseMsg();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TimedMsgWindow::eventFilter(QObject* watched, QEvent* event) {
    if (!isEnabled()) return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->text().isEmpty()) {
            CloseMsg();
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonPress) {
        CloseMsg();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

TimedMsgWindow& frmMsg() {
    static TimedMsgWindow* instance =
        new TimedMsgWindow(QStringLiteral("frmMsg"), 7065, 4320, false);
    return *instance;
}

TimedMsgWindow& frmTopMsg() {
    static TimedMsgWindow* instance =
        new TimedMsgWindow(QStringLiteral("frmTopMsg"), 6795, 3885, true);
    return *instance;
}

}  // namespace vorlund::gui
