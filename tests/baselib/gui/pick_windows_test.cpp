// The pick windows frmCombo and frmCode and the grid loader, over gCNT on a real SQLite3 file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include "baselib/gui/frm_code.h"
#include "baselib/gui/frm_combo.h"
#include "data/connection.h"
#include "data/data_test_support.h"
#include "dialogs/gui/modal_seam.h"
#include "util/gui/window_helpers.h"

namespace vorlund::gui {
namespace {

using ::testing::HasSubstr;

QTableWidget* Grid(QWidget* window) { return window->findChild<QTableWidget*>("fgCode"); }

// Clicks the cell of a grid as the operator would.
void ClickCell(QTableWidget* grid, int row, int column = 0) {
    // Scrolling first matters for rows past the visible area, such as row 19 in the combo test:
    // visualItemRect of an item that is off screen lies outside the viewport, so the click would
    // miss it.
    grid->scrollToItem(grid->item(row, column));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualItemRect(grid->item(row, column)).center());
}

// Each test gets a fresh SQLite3 file whose table codes holds 20 rows, codes "01" to "20" with a
// description built from the number and Extra left NULL. txt1 and txt2 start as "old1" and "old2",
// so a test can tell whether a pick wrote them.
class PickWindowTest : public test::DataTest {
  protected:
    void SetUp() override {
        DataTest::SetUp();
        // Queued modal actions and the record of unexpected modals are cleared first, so nothing
        // left from an earlier test runs inside this test's ShowPick calls.
        ClearModalActions();
        ClearUnexpectedModals();
        ASSERT_TRUE(ConnectADB("DRIVER={SQLite3};DATABASE=" + folder.File("codes.db") + ";"));
        gCNT->Execute("CREATE TABLE codes (Code varchar(10), Dscp varchar(40), Extra varchar(10))");
        for (int i = 1; i <= 20; ++i) {
            char code[8];
            // %02d pads to two digits, so 1 becomes "01" and 20 stays "20". Text ORDER BY Code
            // then matches numeric order, and the row indexes below rely on it: row 2 holds "03".
            std::snprintf(code, sizeof code, "%02d", i);
            // The monostate value is bound as NULL, which the first FGLoad test expects to show as
            // an empty cell.
            gCNT->Execute("INSERT INTO codes VALUES (?, ?, ?)",
                          {std::string(code), "項目" + std::to_string(i), std::monostate{}});
        }
        txt1.setText("old1");
        txt2.setText("old2");
    }
    void TearDown() override {
        // Every queued modal action must have been used up; one left over means a window the test
        // expected never opened.
        EXPECT_EQ(PendingModalActions(), 0u);
        EXPECT_TRUE(UnexpectedModals().isEmpty()) << UnexpectedModals().join(", ").toStdString();
        // frmCombo() gives the same window in every test, and DropDown leaves it shown without
        // blocking, so it is hidden here before the data is torn down.
        frmCombo().hide();
        DataTest::TearDown();
    }

    QLineEdit txt1, txt2;
    // The query most tests use: 20 rows in code order, so row n holds code n+1.
    const std::string all = "SELECT Code, Dscp FROM codes ORDER BY Code";
};

// ---- FGLoad_NoRedraw ------------------------------------------------------------------------

TEST_F(PickWindowTest, FGLoadFillsRowsWithAllFieldsItHasColumnsFor) {
    // The grid has three columns while the query returns four fields, so the fourth, 'dropped',
    // has nowhere to go and must not appear.
    QTableWidget grid(0, 3);
    grid.setRowCount(4);  // rows of an earlier load go
    int count = 0;
    ASSERT_TRUE(FGLoad_NoRedraw(&grid,
                                "SELECT Code, Dscp, Extra, 'dropped' FROM codes WHERE "
                                "Code <= '03' ORDER BY Code",
                                &count));
    // Three rows match Code <= '03', so the count reported is 4.
    EXPECT_EQ(count, 4);  // records + 1
    ASSERT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.item(1, 0)->text(), "02");
    EXPECT_EQ(grid.item(1, 1)->text(), "項目2");
    EXPECT_EQ(grid.item(1, 2)->text(), "");  // NULL
    EXPECT_EQ(grid.item(2, 0)->data(Qt::UserRole).toInt(), 9);
    // Updates must be enabled after the load, here and also after the failing query in the next
    // test.
    EXPECT_TRUE(grid.updatesEnabled());

    // Setting count to -1 first proves that an empty result leaves it untouched instead of writing
    // 0.
    count = -1;
    // An empty result answers false and clears the rows, but logs nothing, unlike a query that
    // fails.
    EXPECT_FALSE(FGLoad_NoRedraw(&grid, "SELECT Code FROM codes WHERE Code = 'none'", &count));
    EXPECT_EQ(grid.rowCount(), 0);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(folder.ErrText(), "");
}

TEST_F(PickWindowTest, FGLoadOfAMissingTableLogsTheQuery) {
    QTableWidget grid(0, 2);
    // A missing table answers false, logs the routine name together with the query text, and shows
    // exactly one box.
    EXPECT_FALSE(FGLoad_NoRedraw(&grid, "SELECT * FROM no_such"));
    EXPECT_THAT(folder.ErrText(), HasSubstr("處理程序: (FGLoad_NoRedraw\npvSQL:SELECT * FROM "
                                            "no_such)"));
    EXPECT_EQ(folder.ui.boxes.size(), 1u);
    EXPECT_TRUE(grid.updatesEnabled());
}

// ---- frmCode --------------------------------------------------------------------------------

TEST_F(PickWindowTest, FrmCodeWithNoRowsIsNotShown) {
    // With no rows ShowPick answers false without showing the window, and txt1 keeps its text.
    EXPECT_FALSE(frmCode().ShowPick("SELECT Code, Dscp FROM codes WHERE 1 = 0", &txt1, &txt2));
    EXPECT_FALSE(frmCode().isVisible());
    EXPECT_EQ(txt1.text(), "old1");
}

TEST_F(PickWindowTest, FrmCodeClickEnterAndSpacePickARow) {
    // Each Way pairs a label, an action done on the open grid, and the code that action should
    // pick.
    struct Way {
        const char* name;
        std::function<void(QTableWidget*)> pick;
        const char* code;
    };
    const Way ways[] = {
        {"click", [](QTableWidget* g) { ClickCell(g, 2, 1); }, "03"},
        {"enter",
         [](QTableWidget* g) {
             // The current cell is set before the key press so Return acts on row 4, which is code
             // "05".
             g->setCurrentCell(4, 0);
             QTest::keyClick(g, Qt::Key_Return);
         },
         "05"},
        {"space",
         [](QTableWidget* g) {
             g->setCurrentCell(5, 0);
             QTest::keyClick(g, Qt::Key_Space);
         },
         "06"},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        QString title, header0, header1;
        // The queued action runs while the modal window is open: it records the title and headers,
        // then picks. ShowPick returns only after the window has closed.
        QueueModalAction([&](QWidget* w) {
            title = w->windowTitle();
            header0 = Grid(w)->horizontalHeaderItem(0)->text();
            header1 = Grid(w)->horizontalHeaderItem(1)->text();
            way.pick(Grid(w));
        });
        EXPECT_TRUE(frmCode().ShowPick(all, &txt1, &txt2));
        EXPECT_FALSE(frmCode().isVisible());
        EXPECT_EQ(title, "代碼輸入輔助視窗");
        EXPECT_EQ(header0, "代碼");
        EXPECT_EQ(header1, "說明");
        EXPECT_EQ(txt1.text().toStdString(), way.code);
        // The description expected is derived from the code: stoi("05") is 5, giving "項目5", the
        // text the fixture inserted for that row.
        EXPECT_EQ(txt2.text().toStdString(), "項目" + std::to_string(std::stoi(way.code)));
        EXPECT_EQ(frmCode().Code(), way.code);
    }
    // Without a second box only the code is written.
    QueueModalAction([](QWidget* w) { ClickCell(Grid(w), 0); });
    // The header texts passed in replace the defaults. They are checked after the window closes,
    // because frmCode() keeps returning the same window.
    txt2.setText("keep");
    EXPECT_TRUE(frmCode().ShowPick(all, &txt1, nullptr, "編號", "名稱"));
    EXPECT_EQ(txt1.text(), "01");
    EXPECT_EQ(txt2.text(), "keep");
    EXPECT_EQ(Grid(&frmCode())->horizontalHeaderItem(0)->text(), "編號");
}

TEST_F(PickWindowTest, FrmCodeEscapeLeavesTheBoxesAlone) {
    QueueModalAction([](QWidget* w) { QTest::keyClick(Grid(w), Qt::Key_Escape); });
    EXPECT_TRUE(frmCode().ShowPick(all, &txt1, &txt2));  // shown: true, picked or not
    EXPECT_FALSE(frmCode().isVisible());
    EXPECT_EQ(txt1.text(), "old1");
    EXPECT_EQ(txt2.text(), "old2");
    // Escape leaves Code empty but keeps LastSQL equal to the query that was shown.
    EXPECT_EQ(frmCode().Code(), "");
    EXPECT_EQ(frmCode().LastSQL(), all);

    // Closed from the title bar: the remembered query is forgotten.
    QueueModalAction([](QWidget* w) { w->close(); });
    EXPECT_TRUE(frmCode().ShowPick(all, &txt1, &txt2));
    EXPECT_EQ(frmCode().LastSQL(), "");
    EXPECT_EQ(txt1.text(), "old1");
}

// ---- frmCombo -------------------------------------------------------------------------------

TEST_F(PickWindowTest, FrmComboEscapeAndCancelPickNothing) {
    // Unlike frmCode, frmCombo answers false when it is closed without a pick.
    for (const char* way : {"escape", "cancel"}) {
        SCOPED_TRACE(way);
        QueueModalAction([way](QWidget* w) {
            if (std::string(way) == "escape") {
                QTest::keyClick(Grid(w), Qt::Key_Escape);
            } else {
                QTest::mouseClick(w->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
            }
        });
        EXPECT_FALSE(frmCombo().ShowPick(all, &txt1, &txt2));
        EXPECT_FALSE(frmCombo().isVisible());
        EXPECT_EQ(txt1.text(), "old1");
        EXPECT_EQ(txt2.text(), "old2");
    }
}

TEST_F(PickWindowTest, FrmComboClickPicksAndTheSameQueryIsNotRunAgain) {
    QString title;
    QueueModalAction([&](QWidget* w) {
        title = w->windowTitle();
        ClickCell(Grid(w), 3);
    });
    EXPECT_TRUE(frmCombo().ShowPick(all, &txt1, &txt2));
    EXPECT_EQ(title, "選取項目輔助視窗");
    EXPECT_EQ(txt1.text(), "04");
    EXPECT_EQ(txt2.text(), "項目4");

    // The table changes, but the same query shows the rows loaded before.
    gCNT->Execute("DELETE FROM codes WHERE Code > '05'");
    int rows = 0;
    QueueModalAction([&](QWidget* w) {
        rows = Grid(w)->rowCount();
        ClickCell(Grid(w), 19);
    });
    EXPECT_TRUE(frmCombo().ShowPick(all, &txt1));
    EXPECT_EQ(rows, 20);
    EXPECT_EQ(txt1.text(), "20");

    // Another query is loaded.
    QueueModalAction([&](QWidget* w) {
        rows = Grid(w)->rowCount();
        QTest::keyClick(w, Qt::Key_Escape);
    });
    // A trailing blank makes the query text differ, so the query runs again and shows only the 5
    // rows left, "01" to "05".
    EXPECT_FALSE(frmCombo().ShowPick(all + " ", &txt1));
    EXPECT_EQ(rows, 5);
}

TEST_F(PickWindowTest, CmdBottomPagesBySevenAndBackToTheTop) {
    std::vector<int> tops, shown;
    QueueModalAction([&](QWidget* w) {
        auto* bottom = w->findChild<QPushButton*>("cmdBottom");
        QScrollBar* bar = Grid(w)->verticalScrollBar();
        // With 20 rows each press of cmdBottom moves TopRow by seven, 1, 8, 15. The press after 15
        // would pass the end, so it wraps to 1 and then goes on to 8.
        for (int press = 0; press <= 4; ++press) {
            if (press > 0) QTest::mouseClick(bottom, Qt::LeftButton);
            tops.push_back(frmCombo().List().TopRow());
            // The scroll bar value counts from zero, so adding one gives the row shown at the top;
            // after the wrap shown[3] must be 1.
            shown.push_back(bar->value() + 1);
            // The list scrolls as far as the top row, or to its end when that is nearer.
            EXPECT_EQ(bar->value(), std::min(frmCombo().List().TopRow() - 1, bar->maximum()));
        }
        QTest::keyClick(w, Qt::Key_Escape);
    });
    std::string item = "none";
    // PickItem answers false on Escape and leaves item as it was, "none".
    EXPECT_FALSE(frmCombo().PickItem(all, item));
    EXPECT_EQ(item, "none");
    EXPECT_EQ(tops, (std::vector<int>{1, 8, 15, 1, 8}));
    EXPECT_EQ(shown[3], 1);
}

TEST_F(PickWindowTest, FrmComboPickItemAndSelectItem) {
    QueueModalAction([](QWidget* w) { ClickCell(Grid(w), 6); });
    std::string item;
    // This query puts Dscp first, so the item picked is the first field of row 6, "項目7", not its
    // code.
    EXPECT_TRUE(frmCombo().PickItem("SELECT Dscp, Code FROM codes ORDER BY Code", item));
    EXPECT_EQ(item, "項目7");

    // The rows already loaded.
    QueueModalAction([](QWidget* w) { ClickCell(Grid(w), 1); });
    // SelectItem runs no query; it reuses the rows PickItem loaded, so row 1 gives "項目2".
    EXPECT_TRUE(frmCombo().SelectItem(item));
    EXPECT_EQ(item, "項目2");
}

TEST_F(PickWindowTest, FrmComboPickRSTTakesTheFirstTwoFields) {
    auto rs = gCNT->Execute("SELECT Code, Dscp, Extra FROM codes WHERE Code >= '18' ORDER BY Code");
    int width = 0, rows = 0;
    QString header;
    QueueModalAction([&](QWidget* w) {
        width = Grid(w)->columnWidth(0);
        rows = Grid(w)->rowCount();
        header = Grid(w)->horizontalHeaderItem(1)->text();
        ClickCell(Grid(w), 2);
    });
    std::string item, dscp;
    // PickRST fills the grid from an open recordset instead of a query. It reads the recordset to
    // its end, and LastSQL stays empty.
    EXPECT_TRUE(frmCombo().PickRST(*rs, item, &dscp, std::nullopt, "名稱"));
    EXPECT_TRUE(rs->Eof());
    EXPECT_EQ(width, Px(2500));
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(header, "名稱");
    // Codes 18 to 20 give three rows, so row 2 is "20".
    EXPECT_EQ(item, "20");
    EXPECT_EQ(dscp, "項目20");
    EXPECT_EQ(frmCombo().LastSQL(), "");
}

TEST_F(PickWindowTest, DropDownShowsWithoutBlockingAndAPickFillsTheBoxes) {
    // DropDown with no rows answers false and does not show the window.
    EXPECT_FALSE(frmCombo().DropDown("SELECT Code, Dscp FROM codes WHERE 1 = 0", &txt1, &txt2));
    EXPECT_FALSE(frmCombo().isVisible());

    // A second connection to the same file inserts '99', and SetConnection makes frmCombo run its
    // query there. The connection is reset to nullptr right after loading and before the pick,
    // which shows that the loaded rows stay.
    Connection other;
    other.Open(gCNT->ConnectionString);
    other.Execute("INSERT INTO codes VALUES ('99', '另一個', NULL)");
    frmCombo().SetConnection(&other);
    ASSERT_TRUE(
        frmCombo().DropDown("SELECT Code, Dscp FROM codes WHERE Code = '99'", &txt1, &txt2));
    frmCombo().SetConnection(nullptr);
    EXPECT_TRUE(frmCombo().isVisible());
    // DropDown shows the window without blocking and returns at once, so the grid is clicked
    // directly, with no queued action.
    EXPECT_FALSE(frmCombo().isModal());
    QSignalSpy spy(&frmCombo(), &FrmCombo::picked);
    ClickCell(Grid(&frmCombo()), 0);
    EXPECT_FALSE(frmCombo().isVisible());
    EXPECT_EQ(txt1.text(), "99");
    EXPECT_EQ(txt2.text(), "另一個");
    ASSERT_EQ(spy.count(), 1);
    // The picked signal fires once, with the code as its first argument.
    EXPECT_EQ(spy.at(0).at(0).toString(), "99");

    // Escape hides it with the boxes left alone.
    txt1.setText("old1");
    ASSERT_TRUE(
        frmCombo().DropDown("SELECT Code, Dscp FROM codes WHERE Code = '99'", &txt1, &txt2));
    // Escape hides the window and writes nothing.
    QTest::keyClick(&frmCombo(), Qt::Key_Escape);
    EXPECT_FALSE(frmCombo().isVisible());
    EXPECT_EQ(txt1.text(), "old1");
}

}  // namespace
}  // namespace vorlund::gui
