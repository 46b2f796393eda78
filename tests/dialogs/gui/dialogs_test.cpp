#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "dialogs/gui/cls_form_set.h"
#include "dialogs/gui/frm_msg.h"
#include "dialogs/gui/frm_num_key.h"
#include "dialogs/gui/frm_sure.h"
#include "dialogs/gui/modal_seam.h"
#include "support/recording_ui.h"
#include "util/gui/window_helpers.h"

namespace vorlund::gui {
namespace {

template <class T = QWidget>
T* Child(QWidget* window, const QString& name) {
    T* child = window->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name.toStdString();
    return child;
}

void Click(QWidget* window, const QString& name) {
    QTest::mouseClick(Child<QPushButton>(window, name), Qt::LeftButton);
}

class DialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ClearModalActions();
        ClearUnexpectedModals();
    }
    void TearDown() override {
        EXPECT_EQ(PendingModalActions(), 0u);
        EXPECT_TRUE(UnexpectedModals().isEmpty()) << UnexpectedModals().join(", ").toStdString();
    }
    test::RecordingUi ui;
};

// ---- frmSure ----------------------------------------------------------------------------

struct SureCase {
    const char* mode;
    bool twoButtons;
};

// Readable, stable test names (the default prints the bytes of the case, pointers included).
void PrintTo(const SureCase& c, std::ostream* os) { *os << "mode '" << c.mode << "'"; }

class FrmSureButtons : public DialogTest, public ::testing::WithParamInterface<SureCase> {};

TEST_P(FrmSureButtons, LayoutFollowsTheAnswerMode) {
    const SureCase& c = GetParam();
    int okX = -1, cancelX = -1, barW = 0, okW = 0, cancelW = 0;
    bool cancelVisible = true;
    QueueModalAction([&](QWidget* w) {
        auto* ok = Child<QPushButton>(w, "cmdOK");
        auto* cancel = Child<QPushButton>(w, "cmdCancel");
        barW = Child(w, "elaSure")->width();
        okX = ok->x();
        okW = ok->width();
        cancelX = cancel->x();
        cancelW = cancel->width();
        cancelVisible = cancel->isVisible();
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    EXPECT_TRUE(frmSure().ShowMsg("訊息", "訊息視窗", c.mode, nullptr, "確定", "取消", false));
    EXPECT_EQ(cancelVisible, c.twoButtons);
    if (c.twoButtons) {
        const int gap = (barW - okW - cancelW) / 3;
        EXPECT_EQ(okX, gap);
        EXPECT_EQ(cancelX, 2 * gap + okW);
    } else {
        EXPECT_EQ(okX, (barW - okW) / 2);
    }
    EXPECT_FALSE(frmSure().isVisible());
}

INSTANTIATE_TEST_SUITE_P(Modes, FrmSureButtons,
                         ::testing::Values(SureCase{"N", false}, SureCase{"n", false},
                                           SureCase{"Y", true}, SureCase{"", true}));

TEST_F(DialogTest, FrmSureAnswersCancelForTheButtonAndTheCloseBox) {
    QueueModalAction([](QWidget* w) { Click(w, "cmdCancel"); });
    EXPECT_FALSE(frmSure().ShowMsg("?", "訊息視窗", "Y", nullptr, "確定", "取消", false));

    // The answer is not reset between calls: the close box must set it, not leave an old OK.
    QueueModalAction([](QWidget* w) { Click(w, "cmdOK"); });
    EXPECT_TRUE(frmSure().ShowMsg("?", "訊息視窗", "Y", nullptr, "確定", "取消", false));
    QueueModalAction([](QWidget* w) { w->close(); });
    EXPECT_FALSE(frmSure().ShowMsg("?", "訊息視窗", "Y", nullptr, "確定", "取消", false));
}

TEST_F(DialogTest, FrmSureShowsCaptionsAndHidesABlankMessage) {
    QString title, ok, cancel, text;
    bool messageArea = true, listArea = true;
    int height = 0;
    QueueModalAction([&](QWidget* w) {
        title = w->windowTitle();
        ok = Child<QPushButton>(w, "cmdOK")->text();
        cancel = Child<QPushButton>(w, "cmdCancel")->text();
        messageArea = Child(w, "ela1")->isVisible();
        listArea = Child(w, "elaList")->isVisible();
        height = w->height();
        Click(w, "cmdOK");
    });
    frmSure().ShowMsg("   ", "標題", "Y", nullptr, "好", "不要", true);
    EXPECT_EQ(title, "標題");
    EXPECT_EQ(ok, "好");
    EXPECT_EQ(cancel, "不要");
    EXPECT_FALSE(messageArea);
    EXPECT_FALSE(listArea);
    EXPECT_EQ(height, 280);  // the short window: 4200 twips

    QueueModalAction([&](QWidget* w) {
        text = Child<QLabel>(w, "elaMsg")->text();
        messageArea = Child(w, "ela1")->isVisible();
        height = w->height();
        Click(w, "cmdOK");
    });
    frmSure().ShowMsg("第一行\n第二行", "", "N", nullptr, "確定", "取消", false);
    EXPECT_EQ(text, "第一行\n第二行");
    EXPECT_TRUE(messageArea);
    EXPECT_EQ(height, 394);  // 5910 twips
}

TEST_F(DialogTest, FrmSureTurnsARecordsetOnItsSide) {
    ListRecords empty{{"a", "b"}, {}};
    bool listArea = true;
    QueueModalAction([&](QWidget* w) {
        listArea = Child(w, "elaList")->isVisible();
        Click(w, "cmdOK");
    });
    frmSure().ShowMsg("x", "", "N", &empty, "確定", "取消", false);
    EXPECT_FALSE(listArea);

    ListRecords three{{"id", "name", "memo"}, {{"1", "甲", std::nullopt}, {"2", "乙", "m"}}};
    int rows = 0, cols = 0;
    QString nullCell, fieldName;
    QueueModalAction([&](QWidget* w) {
        auto* grid = w->findChild<QTableWidget*>("fgList");
        rows = grid->rowCount();
        cols = grid->columnCount();
        fieldName = grid->item(2, 0)->text();
        nullCell = grid->item(2, 1)->text();
        listArea = Child(w, "elaList")->isVisible();
        Click(w, "cmdOK");
    });
    frmSure().ShowMsg("x", "", "N", &three, "確定", "取消", false);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(cols, 3);
    EXPECT_EQ(fieldName, "memo");
    EXPECT_EQ(nullCell, "");
    EXPECT_TRUE(listArea);
    frmSure().ClearMsgFrom();
}

// ---- frmMsg / frmTopMsg -------------------------------------------------------------------

struct KeyCase {
    Qt::Key key;
    const char* text;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << "key " << int(c.key); }

class FrmMsgKeys : public DialogTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(FrmMsgKeys, AnyCharacterKeyClosesTheModalWindowAtOnce) {
    QueueModalAction([](QWidget* w) {
        const KeyCase& c = GetParam();
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, QString::fromUtf8(c.text));
        QApplication::sendEvent(w->findChild<QWidget*>("txtMsg"), &press);
    });
    frmMsg().ShowMsg("找不到您所設定的目錄", 10);
    EXPECT_FALSE(frmMsg().isVisible());
    EXPECT_FALSE(frmMsg().Timer()->isActive());
    EXPECT_EQ(ui.beeps, 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, FrmMsgKeys,
                         ::testing::Values(KeyCase{Qt::Key_A, "a"}, KeyCase{Qt::Key_Return, "\r"},
                                           KeyCase{Qt::Key_Escape, "\x1b"},
                                           KeyCase{Qt::Key_Backspace, "\b"}));

TEST_F(DialogTest, FrmMsgIgnoresKeysWithoutACharacter) {
    QueueModalAction([](QWidget* w) {
        QTest::keyClick(w, Qt::Key_Shift);
        const bool stillOpen = w->isVisible();
        EXPECT_TRUE(stillOpen);
        QTest::mouseClick(
            w->findChild<QWidget*>("txtMsg")->findChild<QWidget*>("qt_scrollarea_viewport"),
            Qt::LeftButton);
    });
    frmMsg().ShowMsg("x");
    EXPECT_FALSE(frmMsg().isVisible());
}

TEST_F(DialogTest, ShowGoBeepsEachSecondAndClosesAtTheLast) {
    TimedMsgWindow& w = frmMsg();
    w.ShowGo("備份中", 3);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isEnabled());  // keys and clicks wait for the first tick
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(w.Timer()->interval(), 1000);
    w.Tick();
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_TRUE(w.isEnabled());
    w.Tick();
    EXPECT_EQ(ui.beeps, 2);
    EXPECT_TRUE(w.isVisible());
    w.Tick();
    EXPECT_EQ(ui.beeps, 2);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.Timer()->isActive());
}

TEST_F(DialogTest, ModalShowReplacesAShowGoWindowAndRestartsTheCount) {
    TimedMsgWindow& w = frmMsg();
    w.ShowGo("one", 5);
    w.Tick();
    w.Tick();
    int ticksAtShow = -1;
    QueueModalAction([&](QWidget* window) {
        ticksAtShow = w.Ticks();
        EXPECT_TRUE(window->isEnabled());
        w.Tick();  // one second: below the count, a beep
        QTest::keyClick(window, Qt::Key_X, Qt::NoModifier);
    });
    w.ShowMsg("two", 2);
    EXPECT_EQ(ticksAtShow, 0);
    EXPECT_EQ(ui.beeps, 3);
}

TEST_F(DialogTest, OneSecondOrLessClosesAtTheFirstTickWithoutABeep) {
    TimedMsgWindow& w = frmMsg();
    w.ShowGo("x", 1);
    w.Tick();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(ui.beeps, 0);
}

TEST_F(DialogTest, FrmTopMsgIsTopMostThroughItsSettingsObject) {
    TimedMsgWindow& w = frmTopMsg();
    EXPECT_TRUE(w.FormSet().AlwaysOnTop());
    EXPECT_EQ(w.FormSet().ParentForm(), &w);
    bool onTop = false;
    QueueModalAction([&](QWidget* window) {
        onTop = window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        QTest::keyClick(window, Qt::Key_Space);
    });
    w.ShowMsg("top", 3);
    EXPECT_TRUE(onTop);
}

TEST(ClsFormSet, StoresBeforeAParentAndAppliesAfterwardsWithoutMoving) {
    ClsFormSet set;
    EXPECT_EQ(set.SnapDistance(), 150);
    EXPECT_FALSE(set.AlwaysOnTop());
    set.SetAlwaysOnTop(true);
    EXPECT_TRUE(set.AlwaysOnTop());

    QWidget window;
    window.setGeometry(40, 50, 200, 100);
    window.show();
    set.SetParentForm(&window);
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));  // not applied
    set.SetAlwaysOnTop(true);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    set.SetAlwaysOnTop(false);
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window.geometry(), QRect(40, 50, 200, 100));
    EXPECT_TRUE(window.isVisible());
}

// ---- Keypads ----------------------------------------------------------------------------

KeypadWindow& Keypad(KeypadFamily f) {
    switch (f) {
        case KeypadFamily::NumKey:
            return frmNumKey();
        case KeypadFamily::NumKey2:
            return frmNumKey2();
        default:
            return frmANumKey();
    }
}

// Runs one entry call with `steps` done on the window, and returns what it gave.
struct EntryResult {
    bool confirmed = false;
    std::string text = "unchanged";
    QString display;  // as shown (masked or not) just before the last step
    QString caption;
    QString prompt;
};

enum class Call { Input, Input2, Pwd };

EntryResult RunEntry(KeypadFamily f, Call call, const std::string& head,
                     std::optional<std::string> def, std::function<void(QWidget*)> steps) {
    EntryResult r;
    QueueModalAction([&r, steps](QWidget* w) {
        r.caption = w->windowTitle();
        r.prompt = w->findChild<QLabel*>("elaMsg")->text();
        steps(w);
    });
    KeypadWindow& k = Keypad(f);
    switch (call) {
        case Call::Input:
            r.confirmed = k.ShowInput(r.text, def);
            break;
        case Call::Input2:
            r.confirmed = k.ShowInput2(r.text, head, def);
            break;
        case Call::Pwd:
            r.confirmed = k.EnterPWD(r.text, def);
            break;
    }
    return r;
}

QString Shown(QWidget* w) { return w->findChild<QLineEdit*>("txtDisp")->displayText(); }

struct KeyRun {
    KeypadFamily family;
    std::vector<const char*> clicks;  // object names
    const char* expected;
};

void PrintTo(const KeyRun& c, std::ostream* os) {
    *os << int(c.family) << " gives '" << c.expected << "'";
}

class KeypadClicks : public DialogTest, public ::testing::WithParamInterface<KeyRun> {};

TEST_P(KeypadClicks, KeysBuildTheText) {
    const KeyRun& c = GetParam();
    EntryResult r = RunEntry(c.family, Call::Input2, "", std::nullopt, [&](QWidget* w) {
        for (const char* name : c.clicks) Click(w, name);
        Click(w, "cmdEnter");
    });
    EXPECT_TRUE(r.confirmed);
    EXPECT_EQ(r.text, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Families, KeypadClicks,
    ::testing::Values(
        KeyRun{KeypadFamily::NumKey, {"cmdNum(7)", "cmdNum(10)", "cmdDot", "cmdNum(5)"}, "700.5"},
        KeyRun{KeypadFamily::NumKey, {"cmdNum(10)", "cmdBack"}, "0"},
        KeyRun{KeypadFamily::NumKey, {"cmdBack", "cmdNum(1)", "cmdDel", "cmdNum(2)"}, "2"},
        KeyRun{KeypadFamily::NumKey2, {"cmdNum(3)", "cmdNum(10)", "cmdNum(0)"}, "3.0"},
        KeyRun{KeypadFamily::NumKey2, {"cmdNum(9)", "cmdDel", "cmdNum(8)"}, "8"},
        KeyRun{KeypadFamily::ANumKey,
               {"cmdAlpha(26)", "cmdAlpha(5)", "cmdAlpha(12)", "cmdAlpha(30)", "cmdNum(10)",
                "cmdAlpha(27)", "cmdAlpha(29)", "cmdBack"},
               "ZEL-00%"},
        KeyRun{KeypadFamily::ANumKey, {"cmdAlpha(1)", "cmdDel", "cmdNum(4)"}, "4"}));

TEST_F(DialogTest, KeypadKeysPerFamily) {
    EXPECT_EQ(frmNumKey().findChild<QPushButton*>("cmdNum(10)")->text(), "00");
    EXPECT_NE(frmNumKey().findChild<QPushButton*>("cmdDot"), nullptr);
    EXPECT_EQ(frmNumKey2().findChild<QPushButton*>("cmdNum(10)")->text(), ".");
    EXPECT_EQ(frmNumKey2().findChild<QPushButton*>("cmdDot"), nullptr);
    EXPECT_EQ(frmANumKey().findChild<QPushButton*>("cmdNum(10)")->text(), "00");
    EXPECT_TRUE(frmANumKey().findChild<QPushButton*>("cmdAlpha(0)")->isHidden());
    EXPECT_TRUE(frmANumKey().findChild<QPushButton*>("cmdAlpha(28)")->isHidden());
    EXPECT_EQ(frmANumKey().findChild<QPushButton*>("cmdAlpha(1)")->text(), "A");
    EXPECT_EQ(frmANumKey().findChild<QPushButton*>("cmdAlpha(27)")->text(), "%");
    EXPECT_EQ(frmNumKey().width(), 329);
    EXPECT_EQ(frmNumKey2().width(), 312);
    EXPECT_EQ(frmANumKey().width(), 702);
    EXPECT_EQ(frmNumKey().height(), 401);
}

struct TypedRun {
    KeypadFamily family;
    std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
    bool confirmed;
    const char* expected;  // when confirmed
};

void PrintTo(const TypedRun& c, std::ostream* os) {
    *os << int(c.family) << (c.confirmed ? " gives '" + std::string(c.expected) + "'" : " leaves");
}

class KeypadKeyboard : public DialogTest, public ::testing::WithParamInterface<TypedRun> {};

TEST_P(KeypadKeyboard, KeyboardPerFamily) {
    const TypedRun& c = GetParam();
    EntryResult r = RunEntry(c.family, Call::Input2, "", std::string("12"), [&](QWidget* w) {
        // The letter keypad's display takes the keys itself; the number keypads see every key
        // first, whichever control has the focus.
        QWidget* target = c.family == KeypadFamily::ANumKey ? w->findChild<QWidget*>("txtDisp")
                                                            : w->findChild<QWidget*>("cmdNum(5)");
        for (const auto& [key, mods] : c.keys) QTest::keyClick(target, key, mods);
        if (w->isVisible()) {
            // Left open by the keys: leave with the mouse so the call returns.
            if (c.confirmed) {
                Click(w, "cmdEnter");
            } else {
                Click(w, "cmdExit");
            }
        }
    });
    EXPECT_EQ(r.confirmed, c.confirmed);
    EXPECT_EQ(r.text, c.confirmed ? c.expected : "unchanged");
}

const Qt::KeyboardModifiers kNone = Qt::NoModifier;
const Qt::KeyboardModifiers kPad = Qt::KeypadModifier;

INSTANTIATE_TEST_SUITE_P(
    Families, KeypadKeyboard,
    ::testing::Values(
        // frmNumKey: digits, ".", Backspace, Delete, Enter, Escape; letters do nothing.
        TypedRun{KeypadFamily::NumKey,
                 {{Qt::Key_3, kNone},
                  {Qt::Key_Period, kNone},
                  {Qt::Key_Period, kPad},
                  {Qt::Key_A, kNone},
                  {Qt::Key_Return, kNone}},
                 true,
                 "123.."},
        TypedRun{
            KeypadFamily::NumKey, {{Qt::Key_Backspace, kNone}, {Qt::Key_Enter, kPad}}, true, "1"},
        TypedRun{
            KeypadFamily::NumKey, {{Qt::Key_Delete, kNone}, {Qt::Key_Return, kNone}}, true, ""},
        TypedRun{KeypadFamily::NumKey, {{Qt::Key_9, kNone}, {Qt::Key_Escape, kNone}}, false, ""},
        // frmNumKey2: "." is not taken; the keypad's decimal key clears.
        TypedRun{KeypadFamily::NumKey2,
                 {{Qt::Key_Period, kNone}, {Qt::Key_4, kNone}, {Qt::Key_Return, kNone}},
                 true,
                 "124"},
        TypedRun{KeypadFamily::NumKey2,
                 {{Qt::Key_Period, kPad}, {Qt::Key_7, kNone}, {Qt::Key_Return, kNone}},
                 true,
                 "7"},
        TypedRun{KeypadFamily::NumKey2, {{Qt::Key_Escape, kNone}}, false, ""},
        // frmANumKey: the display takes the keys itself; Escape does not close.
        TypedRun{KeypadFamily::ANumKey,
                 {{Qt::Key_End, kNone},
                  {Qt::Key_Escape, kNone},
                  {Qt::Key_A, Qt::ShiftModifier},
                  {Qt::Key_Backspace, kNone},
                  {Qt::Key_X, kNone},
                  {Qt::Key_Return, kNone}},
                 true,
                 "12x"}));

TEST_F(DialogTest, CaptionsAndPromptsPerFamily) {
    struct Case {
        KeypadFamily family;
        Call call;
        const char* head;
        const char* caption;  // nullptr: not set by the call
        const char* prompt;
    } cases[] = {
        {KeypadFamily::NumKey, Call::Input, "", "數字輸入視窗", "請輸入數字.."},
        {KeypadFamily::NumKey, Call::Input2, "", "數字輸入視窗", "數字輸入視窗"},
        {KeypadFamily::NumKey, Call::Input2, "請輸入備份時間(四碼數字)", "請輸入備份時間(四碼數字)",
         "請輸入備份時間(四碼數字)"},
        {KeypadFamily::NumKey, Call::Pwd, "", "密碼輸入視窗", "請輸入密碼"},
        {KeypadFamily::NumKey2, Call::Input, "", nullptr, "數字輸入視窗"},
        {KeypadFamily::NumKey2, Call::Input2, "", "", "數字輸入視窗"},
        {KeypadFamily::NumKey2, Call::Input2, "標題", "標題", "標題"},
        {KeypadFamily::NumKey2, Call::Pwd, "", nullptr, "請輸入密碼"},
        {KeypadFamily::ANumKey, Call::Input, "", "英文數字輸入視窗", ""},
        {KeypadFamily::ANumKey, Call::Input2, "", "英文數字輸入視窗", ""},
        {KeypadFamily::ANumKey, Call::Input2, "請輸入要還原的資料庫代號",
         "請輸入要還原的資料庫代號", "請輸入要還原的資料庫代號"},
        {KeypadFamily::ANumKey, Call::Pwd, "", "密碼輸入視窗", "請輸入密碼.."},
    };
    for (const Case& c : cases) {
        Keypad(c.family).setWindowTitle("previous");
        EntryResult r = RunEntry(c.family, c.call, c.head, std::nullopt,
                                 [](QWidget* w) { Click(w, "cmdExit"); });
        EXPECT_EQ(r.caption, c.caption ? QString::fromUtf8(c.caption) : QString("previous"))
            << c.prompt;
        EXPECT_EQ(r.prompt, QString::fromUtf8(c.prompt));
        EXPECT_FALSE(r.confirmed);
    }
}

TEST_F(DialogTest, PasswordIsMaskedThenTheNextCallShowsDigitsAgain) {
    for (KeypadFamily f : {KeypadFamily::NumKey, KeypadFamily::NumKey2, KeypadFamily::ANumKey}) {
        QString shown;
        EntryResult r = RunEntry(f, Call::Pwd, "", std::nullopt, [&](QWidget* w) {
            Click(w, "cmdNum(4)");
            Click(w, "cmdNum(7)");
            shown = Shown(w);
            Click(w, "cmdEnter");
        });
        EXPECT_TRUE(r.confirmed);
        EXPECT_EQ(r.text, "47");
        EXPECT_EQ(shown, "**");

        // The next call starts from its own default, unmasked.
        r = RunEntry(f, Call::Input, "", std::string("5"), [&](QWidget* w) {
            shown = Shown(w);
            Click(w, "cmdEnter");
        });
        EXPECT_EQ(shown, "5");
        EXPECT_EQ(r.text, "5");
    }
}

TEST_F(DialogTest, ConfirmingAnEmptyDisplayGivesAnEmptyText) {
    EntryResult r = RunEntry(KeypadFamily::NumKey, Call::Input, "", std::nullopt,
                             [](QWidget* w) { Click(w, "cmdEnter"); });
    EXPECT_TRUE(r.confirmed);
    EXPECT_EQ(r.text, "");
}

// ---- Placement ----------------------------------------------------------------------------

struct AreaCase {
    const char* what;
    QRect screen;
    QRect available;
    QRect expected;
};

void PrintTo(const AreaCase& c, std::ostream* os) { *os << c.what; }

class WorkAreas : public ::testing::TestWithParam<AreaCase> {};

// 375 twips is 25 pixels: the room for a task bar, unless a panel already takes more.
TEST_P(WorkAreas, LeaveOutPanelsAndKeepTheTaskBarRoom) {
    const AreaCase& c = GetParam();
    EXPECT_EQ(WorkArea(c.screen, c.available), c.expected);
}

const QRect kScreen(0, 0, 1024, 768);
INSTANTIATE_TEST_SUITE_P(
    Screens, WorkAreas,
    ::testing::Values(AreaCase{"no panel", kScreen, kScreen, QRect(0, 0, 1024, 743)},
                      AreaCase{"tray panel at the bottom, 30 px", kScreen, QRect(0, 0, 1024, 738),
                               QRect(0, 0, 1024, 738)},
                      AreaCase{"thin panel at the bottom, 10 px", kScreen, QRect(0, 0, 1024, 758),
                               QRect(0, 0, 1024, 743)},
                      AreaCase{"tray panel at the top", kScreen, QRect(0, 24, 1024, 744),
                               QRect(0, 24, 1024, 719)},
                      AreaCase{"dock on the right", kScreen, QRect(0, 0, 960, 768),
                               QRect(0, 0, 960, 743)},
                      AreaCase{"second screen", QRect(1024, 0, 800, 600), QRect(1024, 0, 800, 600),
                               QRect(1024, 0, 800, 575)},
                      AreaCase{"no available geometry", kScreen, QRect(), QRect(0, 0, 1024, 743)}));

TEST(WindowPlaces, CornerAndCentreOfTheAreaNeverAboveOrLeftOfIt) {
    const QRect area(0, 24, 1024, 719);
    EXPECT_EQ(BottomRightPosition(area, QSize(331, 421)), QPoint(693, 322));
    EXPECT_EQ(CentredPosition(area, QSize(414, 300)), QPoint(305, 233));
    // Larger than the area: its title bar stays on the screen.
    EXPECT_EQ(BottomRightPosition(area, QSize(1100, 800)), QPoint(0, 24));
    EXPECT_EQ(CentredPosition(area, QSize(1100, 800)), QPoint(0, 24));
}

// Where each window of the family lands (its frame included), answered at once.
struct Landing {
    QString window;
    QRect frame;
};

QList<Landing> OpenEachPlacedWindow() {
    QList<Landing> landed;
    auto note = [&landed](QWidget* w) { landed.append({w->objectName(), w->frameGeometry()}); };
    for (KeypadWindow* pad : {&frmNumKey(), &frmNumKey2(), &frmANumKey()}) {
        QueueModalAction([&](QWidget* w) {
            note(w);
            Click(w, "cmdEnter");
        });
        std::string typed;
        pad->ShowInput(typed);
    }
    QueueModalAction([&](QWidget* w) {
        note(w);
        QTest::keyClick(w, Qt::Key_Space);
    });
    frmMsg().ShowMsg("找不到您所設定的目錄", 10);
    QueueModalAction([&](QWidget* w) {
        note(w);
        Click(w, "cmdOK");
    });
    frmSure().ShowMsg("訊息", "訊息視窗", "N", nullptr, "確定", "取消", false);
    return landed;
}

// Offscreen there is no tray to embed an icon in: a frameless little window at the screen's top
// right stands in for the icon's embedded window, beside the real (hidden) tray icon object.
TEST_F(DialogTest, WindowsLandAlikeWithATrayIconStandInPresent) {
    const QList<Landing> before = OpenEachPlacedWindow();

    QSystemTrayIcon icon(QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon));
    icon.show();
    QWidget embedded(nullptr, Qt::Window | Qt::FramelessWindowHint);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    embedded.setGeometry(screen.right() - 97, screen.top(), 22, 22);
    embedded.show();
    const QList<Landing> with = OpenEachPlacedWindow();

    const QRect area = WorkArea(screen, QGuiApplication::primaryScreen()->availableGeometry());
    ASSERT_EQ(before.size(), with.size());
    for (qsizetype i = 0; i < with.size(); ++i) {
        const std::string name = with[i].window.toStdString();
        EXPECT_EQ(with[i].frame, before[i].frame) << name;
        EXPECT_TRUE(area.contains(with[i].frame)) << name;
        if (name.rfind("frm", 0) == 0 && name.find("Key") != std::string::npos) {
            // The keypads sit in the corner: right edge on the screen's, bottom 375 twips up.
            EXPECT_EQ(with[i].frame.right(), screen.right()) << name;
            EXPECT_EQ(with[i].frame.bottom(), screen.bottom() - 25) << name;
        } else {
            EXPECT_LE(std::abs(with[i].frame.center().x() - area.center().x()), 1) << name;
            EXPECT_LE(std::abs(with[i].frame.center().y() - area.center().y()), 1) << name;
        }
    }
}

}  // namespace
}  // namespace vorlund::gui
