#include "dialogs/gui/frm_num_key.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include "dialogs/gui/modal_seam.h"
#include "shell_base/error_log.h"
#include "util/gui/window_helpers.h"

namespace vorlund::gui {
namespace {
const char* kNumberWindow = "數字輸入視窗";
const char* kPasswordWindow = "密碼輸入視窗";
const char* kEnterPassword = "請輸入密碼";
const char* kAlphaWindow = "英文數字輸入視窗";

constexpr int kMargin = 4;
constexpr int kDispH = 60;
constexpr int kBarH = 28;

QString WindowName(KeypadFamily f) {
    switch (f) {
        case KeypadFamily::NumKey:
            return QStringLiteral("frmNumKey");
        case KeypadFamily::NumKey2:
            return QStringLiteral("frmNumKey2");
        case KeypadFamily::ANumKey:
            break;
    }
    return QStringLiteral("frmANumKey");
}

int WidthTwips(KeypadFamily f) {
    switch (f) {
        case KeypadFamily::NumKey:
            return 4935;
        case KeypadFamily::NumKey2:
            return 4680;
        case KeypadFamily::ANumKey:
            break;
    }
    return 10530;
}

// Run-time errors of the handlers go to the error log under "<window>_<routine>".
template <class Body>
void Trapped(const QString& label, Body&& body) {
    TrapErrors(label.toStdString(), ErrorReport::Box, std::forward<Body>(body));
}

// The typing keys ignore run-time errors and carry on; a key whose work failed leaves a quiet
// entry under "<window>_<routine>".
template <class Body>
void CarryOn(const QString& label, Body&& body) {
    BestEffort(label.toStdString(), std::forward<Body>(body));
}
}  // namespace

KeypadWindow::KeypadWindow(KeypadFamily family) : family_(family) {
    setObjectName(WindowName(family));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(Px(WidthTwips(family)), Px(6015));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setPalette(pal);
    setFont(MingFont(12));

    txtDisp_ = new QLineEdit(this);
    txtDisp_->setObjectName(QStringLiteral("txtDisp"));
    txtDisp_->setGeometry(kMargin, kMargin, width() - 2 * kMargin, kDispH);
    txtDisp_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const double points = family == KeypadFamily::NumKey    ? 36
                          : family == KeypadFamily::NumKey2 ? 30
                                                            : 24;
    txtDisp_->setFont(NamedFont(QStringLiteral("Times New Roman"), points, true));
    // Masked characters show as "*", whatever the style's own choice is.
    txtDisp_->setStyleSheet(
        QStringLiteral("QLineEdit { background: #FFFF80; lineedit-password-character: 42; }"));
    txtDisp_->setReadOnly(family != KeypadFamily::ANumKey);

    elaSBar_ = new QFrame(this);
    elaSBar_->setObjectName(QStringLiteral("elaSBar"));
    elaSBar_->setFrameShape(QFrame::StyledPanel);
    elaSBar_->setGeometry(0, height() - kBarH, width(), kBarH);
    elaMsg_ = new QLabel(elaSBar_);
    elaMsg_->setObjectName(QStringLiteral("elaMsg"));
    elaMsg_->setGeometry(4, 2, width() - 8, kBarH - 4);

    BuildKeys();

    // Key preview: every key reaches the window before the focused control.
    installEventFilter(this);
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);

    Trapped(Label("Form_Load"), [&] {
        elaMsg_->setText(Q(family == KeypadFamily::ANumKey ? "英文/數字輸入視窗" : kNumberWindow));
    });
}

QString KeypadWindow::Label(const char* routine) const {
    return objectName() + QLatin1Char('_') + QLatin1String(routine);
}

QPushButton* KeypadWindow::MakeKey(const QString& name, const QString& caption, int x, int y, int w,
                                   int h) {
    auto* key = new QPushButton(caption, this);
    key->setObjectName(name);
    key->setGeometry(x, y, w, h);
    key->setAutoDefault(false);
    key->setFocusPolicy(Qt::StrongFocus);
    return key;
}

void KeypadWindow::BuildKeys() {
    const int key = Px(1000);
    const int top = kMargin + kDispH + 6;
    int digitsLeft = kMargin;
    if (family_ == KeypadFamily::ANumKey) {
        // Letters: six keys a row, left of the digits.
        const int small = (key * 4) / 5;
        for (int i = 0; i <= 30; ++i) {
            QString caption;
            if (i >= 1 && i <= 26) caption = QChar('A' + i - 1);
            if (i == 27) caption = QStringLiteral("%");
            if (i == 29) caption = QStringLiteral(".");
            if (i == 30) caption = QStringLiteral("-");
            const int slot = i == 0 ? 0 : i - 1;
            QPushButton* b =
                MakeKey(QStringLiteral("cmdAlpha(%1)").arg(i), caption,
                        kMargin + (slot % 6) * small, top + (slot / 6) * small, small, small);
            b->setFont(NamedFont(QStringLiteral("Times New Roman"), 18, true));
            if (i == 0 || i == 28) {
                b->hide();
                continue;
            }
            connect(b, &QPushButton::clicked, this, [this, caption] {
                CarryOn(Label("cmdAlpha_Click"), [&] { Append(caption); });
                AfterKey();
            });
        }
        digitsLeft = kMargin + 6 * small + 8;
    }

    const QFont keyFont = NamedFont(QStringLiteral("Times New Roman"), 24, true);
    const QString keyStyle = QStringLiteral("QPushButton { background: #E0E0E0; }");
    auto digitKey = [&](const QString& name, const QString& caption, int col, int row) {
        QPushButton* b = MakeKey(name, caption, digitsLeft + col * key, top + row * key, key, key);
        b->setFont(keyFont);
        b->setStyleSheet(keyStyle);
        return b;
    };
    // Calculator order: 7 8 9 / 4 5 6 / 1 2 3 / 0 …
    for (int d = 0; d <= 9; ++d) {
        const int col = d == 0 ? 0 : (d - 1) % 3;
        const int row = d == 0 ? 3 : 2 - (d - 1) / 3;
        const QString digit = QString::number(d);
        QPushButton* b = digitKey(QStringLiteral("cmdNum(%1)").arg(d), digit, col, row);
        connect(b, &QPushButton::clicked, this, [this, digit] {
            CarryOn(Label("cmdNum_Click"), [&] { Append(digit); });
            AfterKey();
        });
    }
    const QString tenth =
        family_ == KeypadFamily::NumKey2 ? QStringLiteral(".") : QStringLiteral("00");
    QPushButton* ten = digitKey(QStringLiteral("cmdNum(10)"), tenth, 1, 3);
    connect(ten, &QPushButton::clicked, this, [this, tenth] {
        CarryOn(Label("cmdNum_Click"), [&] { Append(tenth); });
        AfterKey();
    });

    const int rightLeft = digitsLeft + 3 * key + 6;
    const int rightW = width() - rightLeft - kMargin;
    QPushButton* back = MakeKey(QStringLiteral("cmdBack"), QString(), rightLeft, top, rightW, key);
    back->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    back->setIconSize(QSize(32, 32));
    connect(back, &QPushButton::clicked, this, [this] {
        Trapped(Label("cmdBack_Click"), [&] { Backspace(); });
        if (family_ == KeypadFamily::ANumKey) AfterKey();
    });

    QPushButton* del = nullptr;
    if (family_ == KeypadFamily::NumKey) {
        QPushButton* dot = digitKey(QStringLiteral("cmdDot"), QStringLiteral("."), 2, 3);
        connect(dot, &QPushButton::clicked, this,
                [this] { CarryOn(Label("cmdDot_Click"), [&] { Append(QStringLiteral(".")); }); });
        // Back, "清除" and "離開" share the top half of the column; "確定" is the tall key
        // below them, as high as two digit rows.
        const int small = (2 * key) / 3;
        back->setGeometry(rightLeft, top, rightW, small);
        del = MakeKey(QStringLiteral("cmdDel"), QStringLiteral("清除"), rightLeft, top + small,
                      rightW, small);
        cmdExit_ = MakeKey(QStringLiteral("cmdExit"), QStringLiteral("離開"), rightLeft,
                           top + 2 * small, rightW, 2 * key - 2 * small);
        cmdEnter_ = MakeKey(QStringLiteral("cmdEnter"), QStringLiteral("確定"), rightLeft,
                            top + 2 * key, rightW, 2 * key);
    } else {
        // "清除" sits in the bottom row; leave and OK (taller) take the right column.
        del = digitKey(QStringLiteral("cmdDel"), QStringLiteral("清除"), 2, 3);
        del->setFont(MingFont(18, true));
        cmdExit_ = MakeKey(QStringLiteral("cmdExit"), QStringLiteral("離開"), rightLeft, top + key,
                           rightW, key);
        cmdEnter_ = MakeKey(QStringLiteral("cmdEnter"), QStringLiteral("確定"), rightLeft,
                            top + 2 * key, rightW, 2 * key);
    }
    connect(del, &QPushButton::clicked, this, [this] {
        CarryOn(Label("cmdDel_Click"), [&] { ClearDisplay(); });
        if (family_ == KeypadFamily::ANumKey) AfterKey();
    });
    for (QPushButton* b : {del, cmdExit_, cmdEnter_}) b->setFont(MingFont(18, true));
    cmdEnter_->setDefault(true);
    connect(cmdExit_, &QPushButton::clicked, this,
            [this] { Trapped(Label("cmdExit_Click"), [&] { Leave(); }); });
    connect(cmdEnter_, &QPushButton::clicked, this,
            [this] { Trapped(Label("cmdEnter_Click"), [&] { Confirm(); }); });
}

void KeypadWindow::Append(const QString& s) { txtDisp_->setText(txtDisp_->text() + s); }

void KeypadWindow::Backspace() {
    QString t = txtDisp_->text();
    if (!t.isEmpty()) t.chop(1);
    txtDisp_->setText(t);
}

void KeypadWindow::ClearDisplay() { txtDisp_->clear(); }

void KeypadWindow::Leave() { hide(); }

void KeypadWindow::Confirm() {
    confirmed_ = true;
    hide();
}

void KeypadWindow::AfterKey() {
    if (family_ == KeypadFamily::ANumKey) {
        txtDisp_->setFocus();
        txtDisp_->setCursorPosition(txtDisp_->text().size());
    } else {
        cmdEnter_->setFocus();
    }
}

void KeypadWindow::reject() {
    // The close box leaves like "離開".
    Leave();
}

void KeypadWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (family_ == KeypadFamily::ANumKey) txtDisp_->setFocus();
}

bool KeypadWindow::HandleKey(QKeyEvent* key) {
    const int k = key->key();
    const bool enter = k == Qt::Key_Return || k == Qt::Key_Enter;
    if (family_ == KeypadFamily::ANumKey) {
        if (enter) {
            Trapped(Label("Form_KeyDown"), [&] { Confirm(); });
            return true;
        }
        // The display edits like any text box; Escape does not close the window.
        return k == Qt::Key_Escape;
    }
    bool taken = true;
    Trapped(Label("Form_KeyDown"), [&] {
        if (k == Qt::Key_Escape) {
            Leave();
        } else if (k == Qt::Key_Delete) {
            ClearDisplay();
        } else if (enter) {
            Confirm();
        } else if (k == Qt::Key_Backspace) {
            Backspace();
        } else if (k >= Qt::Key_0 && k <= Qt::Key_9) {
            Append(QString(QChar('0' + (k - Qt::Key_0))));
        } else if (k == Qt::Key_Period) {
            if (family_ == KeypadFamily::NumKey) {
                Append(QStringLiteral("."));
            } else if (key->modifiers().testFlag(Qt::KeypadModifier)) {
                // frmNumKey2: the keypad's decimal key clears; the "." character is not taken.
                ClearDisplay();
            }
        } else if (k == Qt::Key_Tab || k == Qt::Key_Backtab || k == Qt::Key_Space) {
            taken = false;  // moving between keys and pressing them stays possible
        }
    });
    return taken;
}

bool KeypadWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        if (HandleKey(static_cast<QKeyEvent*>(event))) return true;
    } else if (event->type() == QEvent::ShortcutOverride && family_ != KeypadFamily::ANumKey) {
        event->accept();
    }
    return QDialog::eventFilter(watched, event);
}

void KeypadWindow::Prepare(const std::optional<std::string>& def, bool masked) {
    confirmed_ = false;
    txtDisp_->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    txtDisp_->setText(def ? Q(*def) : QString());
}

bool KeypadWindow::Run(std::string& text) {
    PlaceFormBottomRight(this);
    if (family_ == KeypadFamily::ANumKey)
        AfterKey();
    else
        cmdEnter_->setFocus();
    ExecModal(this);
    if (!confirmed_) return false;
    text = S(txtDisp_->text());
    return true;
}

// The entry calls leave at a run-time error with the result reached so far and write nothing
// to the error log.
bool KeypadWindow::ShowInput(std::string& text, const std::optional<std::string>& def) {
    bool result = false;
    IgnoreErrors([&] {
        Prepare(def, false);
        switch (family_) {
            case KeypadFamily::NumKey:
                setWindowTitle(Q(kNumberWindow));
                elaMsg_->setText(QStringLiteral("請輸入數字.."));
                break;
            case KeypadFamily::NumKey2:
                elaMsg_->setText(Q(kNumberWindow));
                break;
            case KeypadFamily::ANumKey:
                setWindowTitle(Q(kAlphaWindow));
                elaMsg_->clear();
                break;
        }
        result = Run(text);
    });
    return result;
}

bool KeypadWindow::ShowInput2(std::string& text, const std::string& head,
                              const std::optional<std::string>& def) {
    bool result = false;
    IgnoreErrors([&] {
        Prepare(def, false);
        if (family_ == KeypadFamily::ANumKey) {
            QFont f = txtDisp_->font();
            f.setPointSizeF(24);
            txtDisp_->setFont(f);
        }
        if (!head.empty()) {
            setWindowTitle(Q(head));
            elaMsg_->setText(Q(head));
        } else if (family_ == KeypadFamily::NumKey) {
            setWindowTitle(Q(kNumberWindow));
            elaMsg_->setText(Q(kNumberWindow));
        } else if (family_ == KeypadFamily::NumKey2) {
            setWindowTitle(QString());
            elaMsg_->setText(Q(kNumberWindow));
        } else {
            setWindowTitle(Q(kAlphaWindow));
            elaMsg_->clear();
        }
        result = Run(text);
    });
    return result;
}

bool KeypadWindow::EnterPWD(std::string& text, const std::optional<std::string>& def,
                            const std::string& prompt) {
    bool result = false;
    IgnoreErrors([&] {
        Prepare(def, true);
        switch (family_) {
            case KeypadFamily::NumKey:
                setWindowTitle(Q(kPasswordWindow));
                elaMsg_->setText(Q(kEnterPassword));
                break;
            case KeypadFamily::NumKey2:
                elaMsg_->setText(Q(kEnterPassword));
                break;
            case KeypadFamily::ANumKey:
                setWindowTitle(Q(kPasswordWindow));
                elaMsg_->setText(QStringLiteral("請輸入密碼.."));
                break;
        }
        if (!prompt.empty()) elaMsg_->setText(Q(prompt));
        result = Run(text);
    });
    return result;
}

KeypadWindow& frmNumKey() {
    static KeypadWindow* instance = new KeypadWindow(KeypadFamily::NumKey);
    return *instance;
}

KeypadWindow& frmNumKey2() {
    static KeypadWindow* instance = new KeypadWindow(KeypadFamily::NumKey2);
    return *instance;
}

KeypadWindow& frmANumKey() {
    static KeypadWindow* instance = new KeypadWindow(KeypadFamily::ANumKey);
    return *instance;
}

}  // namespace vorlund::gui
