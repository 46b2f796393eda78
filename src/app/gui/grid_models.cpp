/*
 * Sizes a grid's columns to fit its width, and supplies a selection-aware cell delegate and two
 * read-only table models over core data. Both models keep references to core objects and read them
 * on each data() call, so the core objects must outlive the models. Refresh must be called after
 * the core changes so that views query the counts and cells again. SetHealth swaps in health rows
 * for the backup list. HealthOf pairs each health row with its list entry by position, type and
 * name, and shows blank health cells when they no longer match.
 */
#include "app/gui/grid_models.h"

#include <QBrush>
#include <QHeaderView>
#include <QStringList>
#include <QStyle>
#include <QTableView>
#include <algorithm>

#include "backuplist/backup_list.h"
#include "shell_base/run_log.h"
#include "util/gui/window_helpers.h"

namespace vorlund::gui {

void FitColumnsToGrid(QTableView* grid, int yieldingColumn) {
    // Without a grid or model nothing is resized.
    if (!grid || !grid->model()) return;
    grid->setTextElideMode(Qt::ElideMiddle);
    grid->resizeColumnsToContents();
    const int width = grid->viewport()->width();
    int last = -1;
    int others = 0;
    // Sums only the visible columns before the last visible one. For example, with widths 100,
    // 500, 100, 400, `others` is 700 and `last` is 3.
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        if (grid->isColumnHidden(c)) continue;
        if (last >= 0) others += grid->columnWidth(last);
        last = c;
    }
    // An unlaid-out viewport (width 0) or no visible column leaves the content-based widths as
    // they are.
    if (width <= 0 || last < 0) return;
    // The last column keeps at least a third of the grid, or its whole text when that is less.
    const int keep = std::min(grid->columnWidth(last), std::max(width / 3, kYieldingColumnMinPx));
    // Continuing the example at width 900: keep is min(400, max(300, 80)) = 300, so the excess is
    // 700 + 300 - 900 = 100.
    const int excess = others + keep - width;
    // Only a visible column other than the last gives up width; otherwise the last column alone
    // absorbs the excess.
    if (excess > 0 && yieldingColumn != last && !grid->isColumnHidden(yieldingColumn)) {
        const int before = grid->columnWidth(yieldingColumn);
        // Column 1 goes from 500 to 400 in the example, but it never goes below the floor, even if
        // the excess is larger.
        const int after = std::max(kYieldingColumnMinPx, before - excess);
        grid->setColumnWidth(yieldingColumn, after);
        // Subtracts only what was really given up, so the last column gets the remaining 900 - 600
        // = 300.
        others -= before - after;
    }
    // Where even that is too wide, the last column is elided too rather than pushed out.
    grid->setColumnWidth(last, std::max(width - others, kYieldingColumnMinPx));
}

void MarkKeepingDelegate::initStyleOption(QStyleOptionViewItem* option,
                                          const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // Unselected cells keep their normal look.
    if (!(option->state & QStyle::State_Selected)) return;
    const QVariant ink = index.data(Qt::ForegroundRole);
    // Only cells whose model returns a brush (the red cells) are restyled; the other selected
    // cells keep the plain selection.
    if (!ink.canConvert<QBrush>()) return;
    const QColor mark = ink.value<QBrush>().color();
    // A quarter of the selection's colour on white: the row still reads as chosen, and red on it
    // stays red.
    const QColor selection = option->palette.color(QPalette::Highlight);
    // Blends each channel a quarter of the way from white toward the selection. For example, a
    // selection of (0, 120, 215) becomes (191, 221, 245).
    const QColor pale((selection.red() + 3 * 255) / 4, (selection.green() + 3 * 255) / 4,
                      (selection.blue() + 3 * 255) / 4);
    // Both focus states are set so the mark survives when the grid loses focus; the Disabled group
    // is left alone.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        option->palette.setColor(group, QPalette::Highlight, pale);
        option->palette.setColor(group, QPalette::HighlightedText, mark);
    }
}

RunLogTableModel::RunLogTableModel(RunLogModel& rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(rows) {}

int RunLogTableModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.Count());
}

int RunLogTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 5;
}

QVariant RunLogTableModel::data(const QModelIndex& index, int role) const {
    // Rejects rows past the core's current count, which can happen before Refresh has run after
    // the core shrank.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const RunLogRow& row = rows_.Rows()[static_cast<size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole: {
            // The tooltip shows a cell whole when the grid elides it.
            const std::string* cells[] = {&row.kind, &row.time, &row.dbType, &row.dbName, &row.msg};
            // The column indexes the five-entry array; columnCount of 5 keeps it in range.
            return Q(*cells[index.column()]);
        }
        case Qt::ForegroundRole:
            // Every cell of an important row gets the red brush, which MarkKeepingDelegate also
            // keeps under selection.
            if (row.Important()) return QBrush(Qt::red);
            return {};
        case Qt::TextAlignmentRole:
            // Only the time column is centred.
            return index.column() == 1 ? int(Qt::AlignCenter)
                                       : int(Qt::AlignLeft | Qt::AlignVCenter);
        default:
            return {};
    }
}

QVariant RunLogTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    // Built once on first use and never freed; splitting on '|' yields the five titles.
    static const QStringList* const titles = new QStringList(
        QStringLiteral("訊息類型|記錄時間|資料庫類型|資料庫名稱|訊息").split(QLatin1Char('|')));
    if (role == Qt::DisplayRole && section >= 0 && section < titles->size())
        return titles->at(section);
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    return {};
}

// An empty reset is enough: the data lives in the core, and the views re-read it.
void RunLogTableModel::Refresh() {
    beginResetModel();
    endResetModel();
}

BackupListTableModel::BackupListTableModel(BackupList& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list) {}

int BackupListTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(list_.Count());
}

int BackupListTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 8;
}

const EntryHealthRow* BackupListTableModel::HealthOf(int row) const {
    // Null when the row is outside either the health rows or the list.
    if (row < 0 || static_cast<size_t>(row) >= health_.size() || row >= rowCount()) return nullptr;
    const EntryHealthRow& h = health_[static_cast<size_t>(row)];
    const BackupEntry& e = list_.Entries()[static_cast<size_t>(row)];
    // A health row at the same position but for a different entry (for example, after an add or
    // delete before SetHealth) counts as missing.
    return h.type == e.type && h.name == e.name ? &h : nullptr;
}

QVariant BackupListTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
    const int column = index.column();
    // Columns 4–7 come from the health row, and columns 6–7 are the drill pair.
    const bool healthCell = column >= kLastVerifiedColumn;
    const bool drillCell = column >= kDrillResultColumn;
    const EntryHealthRow* h = healthCell ? HealthOf(index.row()) : nullptr;
    if (healthCell && role == Qt::ForegroundRole) {
        // Columns 4–5 turn red when the entry is overdue; columns 6–7 turn red when its drill
        // failed.
        if (h && (drillCell ? h->DrillFailed() : h->overdue)) return QBrush(Qt::red);
        return {};
    }
    // The name column's tooltip gives the whole name when the grid elides it.
    if (role == Qt::ToolTipRole && column == 1)
        return Q(list_.Entries()[static_cast<size_t>(index.row())].name);
    if (role == Qt::ToolTipRole && drillCell && h && h->DrillFailed()) return Q(h->drillReason);
    if (role != Qt::DisplayRole) return {};
    if (healthCell) {
        // A missing or stale health row shows empty cells rather than another entry's figures.
        if (!h) return QString();
        const std::string* cells[] = {&h->lastVerified, &h->sizeText, &h->drillResult,
                                      &h->drillTime};
        // Columns 4–7 map to indexes 0–3 of the array.
        return Q(*cells[column - kLastVerifiedColumn]);
    }
    const BackupEntry& e = list_.Entries()[static_cast<size_t>(index.row())];
    switch (column) {
        case 0:
            return Q(e.type);
        case 1:
            return Q(e.name);
        case 2:
            return Q(e.login);
        default:
            // Column 3 shows only a fixed mask, and only when a scrambled password is stored; the
            // stored value itself is not returned.
            return e.scrambledPassword.empty() ? QString() : QStringLiteral("****");
    }
}

QVariant BackupListTableModel::headerData(int section, Qt::Orientation orientation,
                                          int role) const {
    if (orientation != Qt::Horizontal) return {};
    static const QStringList* const titles = new QStringList(
        QStringLiteral("類型|資料庫名稱|登入帳號|登入密碼|最後驗證備份|大小|還原演練|演練時間")
            .split(QLatin1Char('|')));
    if (role == Qt::DisplayRole && section >= 0 && section < titles->size())
        return titles->at(section);
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    return {};
}

void BackupListTableModel::Refresh() {
    beginResetModel();
    endResetModel();
}

void BackupListTableModel::SetHealth(std::vector<EntryHealthRow> health) {
    // Replacing the rows inside a reset makes views repaint the health cells; the vector is taken
    // by move.
    beginResetModel();
    health_ = std::move(health);
    endResetModel();
}

}  // namespace vorlund::gui
