/*
 * Shows a query's rows as a two-column code list in a modal window and copies the picked row into
 * the caller's text boxes. FGLoad_NoRedraw runs the query and hands the rows to FillPickGrid.
 * ShowPick loads the grid, stores the target boxes, then shows the window modally. A click, or
 * Enter, Return or Space caught by the event filter, goes to PickRow, which stores the code in
 * fvCode_, writes the boxes and hides the window. The one instance from frmCode() is reused, so
 * fvCode_, the targets and lastSQL_ carry over between calls.
 */
#include "baselib/gui/frm_code.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>

#include "data/db_connections.h"
#include "dialogs/gui/modal_seam.h"
#include "shell_base/error_log.h"
#include "util/gui/window_helpers.h"

namespace vorlund::gui {

namespace {
const char* kCodeTitle = "代碼";
const char* kDescriptionTitle = "說明";
const char* kLoadLabel = "載入代碼輸入輔助視窗";
// FillPickGrid puts this value into Qt::UserRole of every row's first cell.
constexpr int kRowData = 9;
}  // namespace

// The grid starts with no rows and two columns. The header labels set here create the header items
// that SetCodeGridTitles later renames.
QTableWidget* MakeCodeGrid(QWidget* parent) {
    auto* grid = new QTableWidget(0, 2, parent);
    grid->setObjectName(QStringLiteral("fgCode"));
    grid->setHorizontalHeaderLabels({Q(kCodeTitle), Q(kDescriptionTitle)});
    grid->verticalHeader()->hide();
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    grid->horizontalHeader()->setStretchLastSection(true);
    return grid;
}

// A nullopt label falls back to the default title. The grid must already have header items for
// columns 0 and 1, as MakeCodeGrid gives.
void SetCodeGridTitles(QTableWidget* grid, const std::optional<std::string>& label1,
                       const std::optional<std::string>& label2) {
    grid->horizontalHeaderItem(0)->setText(Q(label1.value_or(kCodeTitle)));
    grid->horizontalHeaderItem(1)->setText(Q(label2.value_or(kDescriptionTitle)));
}

void FillPickGrid(QTableWidget* grid, const std::vector<PickRow>& rows) {
    // Dropping to zero rows first deletes every old item; only then is the grid sized for the new
    // rows.
    grid->setRowCount(0);
    grid->setRowCount(static_cast<int>(rows.size()));
    const int columns = grid->columnCount();
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const PickRow& cells = rows[static_cast<size_t>(r)];
        for (int c = 0; c < columns; ++c) {
            const size_t i = static_cast<size_t>(c);
            // A row shorter than the grid gets empty cells and a longer one loses its extra
            // fields: {"A1"} on two columns gives "A1" and "".
            grid->setItem(r, c, new QTableWidgetItem(i < cells.size() ? Q(cells[i]) : QString()));
        }
        if (columns > 0) grid->item(r, 0)->setData(Qt::UserRole, kRowData);
    }
}

bool FGLoad_NoRedraw(QTableWidget* grid, const std::string& sql, int* recCount) {
    bool result = false;
    TrapErrors("FGLoad_NoRedraw\npvSQL:" + sql, ErrorReport::Box, [&] {
        auto rows = QueryRows(GlobalConnection(), sql);
        grid->setRowCount(0);
        // An empty result leaves the grid empty, answers false and leaves *recCount untouched.
        if (rows.empty()) return;
        grid->setUpdatesEnabled(false);
        FillPickGrid(grid, rows);
        // Three records give 4.
        if (recCount) *recCount = static_cast<int>(rows.size()) + 1;
        result = true;
    });
    // Drawing comes back after a failure too: a grid left frozen would show nothing again.
    grid->setUpdatesEnabled(true);
    return result;
}

FrmCode::FrmCode(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmCode"));
    setWindowTitle(QStringLiteral("輔助輸入視窗"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(Px(4320), Px(5145));
    setFont(MingFont(12));
    fgCode_ = MakeCodeGrid(this);
    fgCode_->setGeometry(0, 0, width(), height());
    TrapErrors(kLoadLabel, ErrorReport::Box, [&] {
        setWindowTitle(QStringLiteral("代碼輸入輔助視窗"));
        // Key preview: Enter and Space on the list reach the window first.
        fgCode_->installEventFilter(this);
    });
    connect(fgCode_, &QTableWidget::cellClicked, this,
            [this](int row, int) { PickRow(row, "fgCode_Click"); });
}

void FrmCode::PickRow(int row, const char* label) {
    TrapErrors(label, ErrorReport::Box, [&] {
        // A click on nothing, or on a row outside the grid, picks nothing and keeps the window up.
        if (row < 0 || row >= fgCode_->rowCount()) return;
        auto text = [&](int column) {
            QTableWidgetItem* item = fgCode_->item(row, column);
            return item ? item->text() : QString();
        };
        fvCode_ = S(text(0));
        if (txt1_) txt1_->setText(text(0));
        if (txt2_) txt2_->setText(text(1));
        // The window is only hidden, never destroyed, so the shared instance can be shown again.
        hide();
    });
}

bool FrmCode::eventFilter(QObject* watched, QEvent* event) {
    if (watched == fgCode_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            PickRow(fgCode_->currentRow(), "fgCode_KeyDown");
            // Handled keys are eaten so the grid does not also act on them. Every other event goes
            // on to the base filter.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FrmCode::closeEvent(QCloseEvent* event) {
    // Closed from the title bar: the next ShowPick starts from a fresh query.
    lastSQL_.clear();
    QDialog::closeEvent(event);
}

bool FrmCode::ShowPick(const std::string& sql, QLineEdit* txt1, QLineEdit* txt2,
                       const std::optional<std::string>& label1,
                       const std::optional<std::string>& label2) {
    bool result = false;
    TrapErrors("ShowPick", ErrorReport::Box, [&] {
        // Cleared first, so Code() reads empty when the showing ends without a pick.
        fvCode_.clear();
        const bool loaded = FGLoad_NoRedraw(fgCode_, sql);
        fgCode_->resizeColumnToContents(0);
        fgCode_->resizeColumnToContents(1);
        lastSQL_ = sql;
        // Nothing is shown when the load failed or gave no rows. The text box targets of the
        // previous call are then kept.
        if (!loaded || fgCode_->rowCount() == 0) return;
        txt1_ = txt1;
        txt2_ = txt2;
        SetCodeGridTitles(fgCode_, label1, label2);
        fgCode_->setCurrentCell(0, 0);
        fgCode_->setFocus();
        ExecModal(this);
        // True after any showing, pick or not; Code() tells which.
        result = true;
    });
    return result;
}

FrmCode& frmCode() {
    // Built on first use without a parent and never deleted, so it lives for the rest of the
    // program.
    static FrmCode* instance = new FrmCode();
    return *instance;
}

}  // namespace vorlund::gui
