/*
 * Shows a two-column pick list filled from a query or a result set, and hands back the picked
 * row's code and description. The rows live in list_, a PickList whose rows count from 1, and
 * FillPickGrid copies them to the grid. lastSQL_ remembers which query the rows came from, so
 * ShowPick and DropDown can skip a reload. RunModal shows the window blocking and sets modal_: a
 * click then only records the pick, and the caller copies it out afterwards. DropDown shows the
 * window without blocking, and a click then writes the text boxes and emits picked() itself. The
 * one instance from frmCombo() is reused, so rows, targets and the last pick carry over.
 */
#include "baselib/gui/frm_combo.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>

#include "baselib/gui/frm_code.h"
#include "data/connection.h"
#include "data/db_connections.h"
#include "dialogs/gui/modal_seam.h"
#include "shell_base/error_log.h"
#include "util/gui/window_helpers.h"

namespace vorlund::gui {

namespace {
// Height of the button strip under the grid.
constexpr int kBarHeight = 40;
}  // namespace

FrmCombo::FrmCombo(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmCombo"));
    setWindowTitle(QStringLiteral("代碼輔助輸入"));
    // No control box: the list is left with cmdCancel or Escape.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(Px(4425), Px(6000));
    setFont(MingFont(12));

    fgCode_ = MakeCodeGrid(this);
    fgCode_->setGeometry(0, 0, width(), height() - kBarHeight);
    cmdBottom_ = new QPushButton(this);
    cmdBottom_->setObjectName(QStringLiteral("cmdBottom"));
    cmdBottom_->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    cmdBottom_->setGeometry(4, height() - kBarHeight + 4, 48, kBarHeight - 8);
    // No button becomes the default, so Enter on the list presses neither button.
    cmdBottom_->setAutoDefault(false);
    cmdCancel_ = new QPushButton(QStringLiteral("取消"), this);
    cmdCancel_->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel_->setGeometry(width() - 104, height() - kBarHeight + 4, 100, kBarHeight - 8);
    cmdCancel_->setAutoDefault(false);

    TrapErrors("載入代碼輸入輔助視窗", ErrorReport::Box, [&] {
        setWindowTitle(QStringLiteral("選取項目輔助視窗"));
        PlaceFormBottomRight(this);
    });
    connect(fgCode_, &QTableWidget::cellClicked, this, [this] { OnListClicked(); });
    connect(cmdBottom_, &QPushButton::clicked, this, [this] { OnBottom(); });
    connect(cmdCancel_, &QPushButton::clicked, this, [this] { reject(); });
}

void FrmCombo::reject() {
    // Escape and cmdCancel: hidden without a pick.
    hide();
}

void FrmCombo::Load(const std::string& sql, Connection* cn) {
    // A null connection means GlobalConnection().
    list_.SetRows(QueryRows(cn ? *cn : GlobalConnection(), sql));
    lastSQL_ = sql;
    ShowRows();
}

void FrmCombo::ShowRows() {
    FillPickGrid(fgCode_, list_.Rows());
    // Back to the first row after every refill.
    fgCode_->verticalScrollBar()->setValue(0);
}

void FrmCombo::SetTitles(const std::optional<std::string>& label1,
                         const std::optional<std::string>& label2) {
    SetCodeGridTitles(fgCode_, label1, label2);
}

bool FrmCombo::RunModal() {
    // Reset before each showing, so leaving by Escape or cmdCancel reads as no pick, with row 0.
    chosen_ = false;
    pickedRow_ = 0;
    modal_ = true;
    PlaceFormBottomRight(this);
    ExecModal(this);
    // modal_ drops back once the showing is over, so a later non-blocking click writes its
    // targets.
    modal_ = false;
    return chosen_;
}

void FrmCombo::OnListClicked() {
    TrapErrors("fgCode_Click", ErrorReport::Box, [&] {
        const int row = fgCode_->currentRow();
        if (row < 0 || row >= list_.RowCount()) return;
        chosen_ = true;
        // Grid rows start at 0 and list rows at 1: grid row 2 is list row 3.
        pickedRow_ = row + 1;
        pvItem_ = list_.Code(pickedRow_);
        // In a modal showing, the caller writes the targets after RunModal returns.
        if (!modal_) {
            WriteTargets(pickedRow_);
            emit picked(Q(pvItem_), Q(list_.Description(pickedRow_)));
        }
        hide();
    });
}

void FrmCombo::OnBottom() {
    list_.PageDown();
    // MakeCodeGrid scrolls per item, so the scrollbar value is a 0-based row index: a top row of 8
    // is value 7.
    fgCode_->verticalScrollBar()->setValue(list_.TopRow() - 1);
}

void FrmCombo::WriteTargets(int row) {
    if (txt1_) txt1_->setText(Q(list_.Code(row)));
    if (txt2_) txt2_->setText(Q(list_.Description(row)));
}

bool FrmCombo::ShowPick(const std::string& sql, QLineEdit* txt1, QLineEdit* txt2,
                        const std::optional<std::string>& label1,
                        const std::optional<std::string>& label2) {
    bool result = false;
    TrapErrors("ShowPick", ErrorReport::Box, [&] {
        // The same query keeps the rows already in list_ and does not ask the database again.
        if (sql != lastSQL_) Load(sql, nullptr);
        txt1_ = txt1;
        txt2_ = txt2;
        SetTitles(label1, label2);
        result = RunModal();
        if (result) WriteTargets(pickedRow_);
    });
    return result;
}

bool FrmCombo::PickItem(const std::string& sql, std::string& item) {
    bool result = false;
    TrapErrors("PickItem", ErrorReport::Box, [&] {
        // Always reloads, even when this is the query last loaded.
        Load(sql, nullptr);
        txt1_ = txt2_ = nullptr;
        result = RunModal();
        if (result) item = pvItem_;
    });
    return result;
}

bool FrmCombo::SelectItem(std::string& item) {
    bool result = false;
    TrapErrors("frmCombo_SelectItem", ErrorReport::Box, [&] {
        // No text boxes: the pick is returned only through item.
        txt1_ = txt2_ = nullptr;
        result = RunModal();
        if (result) item = pvItem_;
    });
    return result;
}

bool FrmCombo::PickRST(Recordset& rs, std::string& item, std::string* description,
                       const std::optional<std::string>& label1,
                       const std::optional<std::string>& label2) {
    bool result = false;
    TrapErrors("PickRST", ErrorReport::Box, [&] {
        // Takes the first two fields of the recordset's rows.
        list_.SetRows(RecordsetRows(rs, 2));
        // The rows no longer come from the query remembered last.
        lastSQL_.clear();
        ShowRows();
        // Sets the code column to a fixed width instead of one that follows the contents.
        fgCode_->setColumnWidth(0, Px(2500));
        SetTitles(label1, label2);
        txt1_ = txt2_ = nullptr;
        result = RunModal();
        if (result) {
            item = pvItem_;
            if (description) *description = list_.Description(pickedRow_);
        }
    });
    return result;
}

bool FrmCombo::DropDown(const std::string& sql, QLineEdit* txt1, QLineEdit* txt2,
                        const std::optional<std::string>& label1,
                        const std::optional<std::string>& label2) {
    bool result = false;
    TrapErrors("DropDown", ErrorReport::Box, [&] {
        if (sql != lastSQL_) {
            auto rows = QueryRows(connection_ ? *connection_ : GlobalConnection(), sql);
            // An empty result keeps the previous rows and query, and shows nothing.
            if (rows.empty()) return;
            list_.SetRows(std::move(rows));
            lastSQL_ = sql;
            ShowRows();
        } else if (list_.RowCount() == 0) {
            return;
        }
        txt1_ = txt1;
        txt2_ = txt2;
        SetTitles(label1, label2);
        chosen_ = false;
        // Non-blocking: on a click, OnListClicked writes the targets and emits picked().
        modal_ = false;
        PlaceFormBottomRight(this);
        // A modal showing earlier left its modality on the window.
        setWindowModality(Qt::NonModal);
        show();
        raise();
        // True once the list is shown. The pick arrives later, through picked() or the text boxes.
        result = true;
    });
    return result;
}

FrmCombo& frmCombo() {
    // Built on first use without a parent and never deleted.
    static FrmCombo* instance = new FrmCombo();
    return *instance;
}

}  // namespace vorlund::gui
