// Table models over the core's run-log rows and backup list, for the two grids of the main
// window.
#pragma once

#include <QAbstractTableModel>

namespace vorlund {
class RunLogModel;
class BackupList;
}  // namespace vorlund

namespace vorlund::gui {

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

// Type, database name, login, password. The last two columns exist for the grid's shape but
// the window hides them, and the password column never carries the password.
class BackupListTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit BackupListTableModel(BackupList& list, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void Refresh();

  private:
    BackupList& list_;
};

}  // namespace vorlund::gui
