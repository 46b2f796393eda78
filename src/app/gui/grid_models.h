// Table models over the core's run-log rows and backup list, for the two grids of the main
// window.
#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <vector>

#include "backup/entry_health.h"

namespace vorlund {
class RunLogModel;
class BackupList;
}  // namespace vorlund

class QTableView;

namespace vorlund::gui {

// The narrowest a column that gives up width becomes, in pixels.
inline constexpr int kYieldingColumnMinPx = 80;

// Sizes the grid's columns to their contents, then keeps its last visible column in view at the
// grid's width: `yieldingColumn` (a name or path, elided in the middle; its whole text is the
// cell's tooltip) gives up what the columns need beyond the width, down to kYieldingColumnMinPx,
// and the last column takes what is left (elided when its text is longer), never pushed out of
// view while kYieldingColumnMinPx is left for it.
void FitColumnsToGrid(QTableView* grid, int yieldingColumn);

// Draws the grids' cells so that a chosen row keeps its mark: a cell whose text has a colour of its
// own (an important run-log row, an overdue entry, a failed drill) shows that colour on a pale
// selection instead of the selection's plain text colour.
class MarkKeepingDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// "訊息類型|記錄時間|資料庫類型|資料庫名稱|訊息"; important rows in red.
class RunLogTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit RunLogTableModel(RunLogModel& rows, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void Refresh();

  private:
    RunLogModel& rows_;
};

// Type, database name, login, password, then each entry's health: the newest verified backup's
// time and size, the last restore drill's result and time. Login and password exist for the
// grid's shape but the window hides them, and the password column never carries the password.
// An overdue entry's backup cells are red, a failed drill's cells too (its reason the tooltip).
class BackupListTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit BackupListTableModel(BackupList& list, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void Refresh();
    // The health rows for the list as it stands (EntryHealth over its entries, in order).
    void SetHealth(std::vector<EntryHealthRow> health);

    static constexpr int kLastVerifiedColumn = 4;
    static constexpr int kSizeColumn = 5;
    static constexpr int kDrillResultColumn = 6;
    static constexpr int kDrillTimeColumn = 7;

  private:
    // The health row of list row `row`, when it still describes that entry.
    const EntryHealthRow* HealthOf(int row) const;

    BackupList& list_;
    std::vector<EntryHealthRow> health_;
};

}  // namespace vorlund::gui
