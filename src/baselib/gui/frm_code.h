// frmCode, the code input aid: a two-column list (code, description) filled from a query on
// gCNT; a click on a row, or Enter or Space on the list, writes the code (and the description)
// into the caller's text boxes. Escape leaves without a pick. One shared instance, only hidden.
//
// FGLoad_NoRedraw loads a query's rows into any grid.
#pragma once

#include <QDialog>
#include <QPointer>
#include <optional>
#include <string>

#include "baselib/pick_list.h"

class QLineEdit;
class QTableWidget;

namespace vorlund::gui {

// Loads the rows of `sql` on gCNT into `grid` below its title row, with drawing held until
// the end: each record's fields fill the row's cells in order (fields beyond the grid's
// columns are left out), and each row's data (Qt::UserRole of its first cell) is 9.
// `recCount`, when given, receives the records + 1. True when at least one row came.
// Errors: ErrLog "FGLoad_NoRedraw" + line break + "pvSQL:" + the query, false.
bool FGLoad_NoRedraw(QTableWidget* grid, const std::string& sql, int* recCount = nullptr);

// Puts `rows` into `grid` below its title row (the first grid columns of each row).
void FillPickGrid(QTableWidget* grid, const std::vector<PickRow>& rows);
// A read-only grid of whole rows with the title row "代碼" and "說明".
QTableWidget* MakeCodeGrid(QWidget* parent);
// The grid's column titles: the given labels, "代碼" and "說明" where none is given.
void SetCodeGridTitles(QTableWidget* grid, const std::optional<std::string>& label1,
                       const std::optional<std::string>& label2);

class FrmCode : public QDialog {
    Q_OBJECT
  public:
    explicit FrmCode(QWidget* parent = nullptr);

    // Loads `sql`; an empty list answers false and shows nothing. Otherwise shows the list
    // modally and answers true, picked or not. A pick writes the code into `txt1` and the
    // description into `txt2` (when given). The labels replace the column titles.
    bool ShowPick(const std::string& sql, QLineEdit* txt1, QLineEdit* txt2,
                  const std::optional<std::string>& label1 = std::nullopt,
                  const std::optional<std::string>& label2 = std::nullopt);

    // The code of the last pick ("" after a ShowPick without one).
    const std::string& Code() const { return fvCode_; }
    // The query last loaded (emptied when the window is closed from its title bar).
    const std::string& LastSQL() const { return lastSQL_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void PickRow(int row, const char* label);

    QTableWidget* fgCode_;
    QPointer<QLineEdit> txt1_, txt2_;
    std::string fvCode_;
    std::string lastSQL_;
};

FrmCode& frmCode();

}  // namespace vorlund::gui
