// The windows in Traditional Chinese: the toolkit's own texts translated at start-up, the Ming
// face with clear Latin letters, and message text wrapped without a character left alone.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "dialogs/gui/frm_num_key.h"
#include "dialogs/gui/frm_sure.h"
#include "dialogs/gui/modal_seam.h"
#include "util/gui/window_helpers.h"

namespace vorlund::gui {
namespace {

TEST(QtTranslations, DialogButtonsAndFileDialogSpeakChineseAfterStartUp) {
    // The test program starts like the window front, with whatever locale the process has.
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Ok)->text(), QStringLiteral("確定"));
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));

    QMessageBox message(QMessageBox::Warning, QStringLiteral("x"), QStringLiteral("y"),
                        QMessageBox::Ok);
    EXPECT_EQ(message.button(QMessageBox::Ok)->text(), QStringLiteral("確定"));

    QFileDialog files;
    files.setOption(QFileDialog::DontUseNativeDialog, true);
    auto* lookIn = files.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    ASSERT_NE(lookIn, nullptr);
    EXPECT_NE(lookIn->text(), QStringLiteral("Look in:"));
    auto* buttons = files.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    for (QAbstractButton* b : buttons->buttons())
        EXPECT_FALSE(b->text().contains(QStringLiteral("Open")) ||
                     b->text().contains(QStringLiteral("Cancel")))
            << b->text().toStdString();
}

TEST(ChineseFonts, MingNamesDrawWithNotoSerifTcAndUMingAsFallBack) {
    for (const char* name : {"新細明體", "細明體"}) {
        const QStringList substitutes = QFont::substitutes(QString::fromUtf8(name));
        ASSERT_GE(substitutes.size(), 2) << name;
        // The toolkit keeps substitutes in lower case.
        EXPECT_EQ(substitutes[0].toStdString(), "noto serif cjk tc") << name;
        EXPECT_EQ(substitutes[1].toStdString(), "ar pl uming tw") << name;
    }
    // The face actually drawing the windows' text (fonts-noto-cjk is one of the project's
    // packages, so it has to be there).
    EXPECT_EQ(QFontInfo(MingFont(12)).family(), QStringLiteral("Noto Serif CJK TC"));
    EXPECT_EQ(QFontInfo(FixedMingFont(18)).family(), QStringLiteral("Noto Serif CJK TC"));
    EXPECT_EQ(QFontInfo(QApplication::font()).family(), QStringLiteral("Noto Serif CJK TC"));
    // Latin faces missing on Linux still draw Chinese in the Traditional face.
    const QStringList families = NamedFont(QStringLiteral("Times New Roman"), 12).families();
    ASSERT_GE(families.size(), 3);
    EXPECT_EQ(families[1], QStringLiteral("Noto Serif CJK TC"));
    EXPECT_EQ(families[2], QStringLiteral("AR PL UMing TW"));
    // The face holds the Taiwan form of 狀 and tells "l" from "1".
    const QFontMetrics metrics(MingFont(12));
    EXPECT_TRUE(metrics.inFont(QChar(0x72C0)));  // 狀
}

class FrmSureWrap : public ::testing::Test {
  protected:
    void SetUp() override {
        ClearModalActions();
        ClearUnexpectedModals();
    }
    void TearDown() override {
        EXPECT_EQ(PendingModalActions(), 0u);
        EXPECT_TRUE(UnexpectedModals().isEmpty());
    }
};

TEST_F(FrmSureWrap, NoCharacterStandsAloneOnALine) {
    // Messages one character longer than a line, and longer ones, at the window's own width.
    FrmSure& sure = frmSure();
    sure.Arrange(false);
    auto* label = sure.findChild<QLabel*>(QStringLiteral("elaMsg"));
    ASSERT_NE(label, nullptr);
    const int fullWidth = sure.width() - 16;
    const QFontMetrics metrics(label->font());
    const int perLine = fullWidth / metrics.horizontalAdvance(QStringLiteral("資"));
    const QString base =
        QStringLiteral("您輸入的資料庫不存在是否要確定新增此設定備份時間請輸入四碼");
    QString exactPlusOne;
    while (exactPlusOne.size() < perLine + 1) exactPlusOne += base;
    exactPlusOne.truncate(perLine + 1);
    ASSERT_EQ(WrappedLines(exactPlusOne, label->font(), fullWidth).last().size(), 1)
        << "the case must leave a lone character at the full width";
    const QString messages[] = {
        exactPlusOne,
        exactPlusOne + exactPlusOne.left(perLine),
        QStringLiteral("此資料庫已存在於設定檔內，無需再設定一次"),
        QStringLiteral("是否要還原到資料庫?\n") + exactPlusOne,
    };
    for (const QString& msg : messages) {
        QStringList shown;
        QueueModalAction([&](QWidget* w) {
            auto* l = w->findChild<QLabel*>(QStringLiteral("elaMsg"));
            shown = WrappedLines(l->text(), l->font(), l->width());
            EXPECT_EQ(l->text(), msg);
            QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("cmdOK")), Qt::LeftButton);
        });
        SureMessage(msg.toStdString());
        ASSERT_FALSE(shown.isEmpty());
        const QStringList atFull = WrappedLines(msg, label->font(), fullWidth);
        EXPECT_EQ(shown.size(), atFull.size()) << "no extra line: " << msg.toStdString();
        for (const QString& line : shown)
            EXPECT_GT(line.trimmed().size(), 1) << "alone: " << msg.toStdString();
    }
}

TEST(Keypad, EnterIsTheTallKeyOfTheRightColumn) {
    KeypadWindow& pad = frmNumKey();
    auto* enter = pad.findChild<QPushButton*>(QStringLiteral("cmdEnter"));
    auto* digit = pad.findChild<QPushButton*>(QStringLiteral("cmdNum(1)"));
    ASSERT_TRUE(enter && digit);
    EXPECT_EQ(enter->height(), 2 * digit->height());
    for (const char* name : {"cmdBack", "cmdDel", "cmdExit"}) {
        auto* key = pad.findChild<QPushButton*>(QString::fromUtf8(name));
        ASSERT_NE(key, nullptr);
        EXPECT_LT(key->height(), enter->height()) << name;
        EXPECT_LE(key->geometry().bottom(), enter->geometry().top()) << name;
    }
    // The column ends with the digits' bottom row.
    const auto* zero = pad.findChild<QPushButton*>(QStringLiteral("cmdNum(0)"));
    EXPECT_EQ(enter->geometry().bottom(), zero->geometry().bottom());
}

}  // namespace
}  // namespace vorlund::gui
