// The list behind the pick windows (frmCombo, frmCode): rows of cells, the first the code and
// the second its description, under a title row; and the page-down rule of frmCombo.
#pragma once

#include <string>
#include <vector>

namespace vorlund {

class Connection;
class Recordset;

using PickRow = std::vector<std::string>;

// Every record of `sql` on `cn`, each as the text of all its fields in order (NULL as "").
// Throws RunError.
std::vector<PickRow> QueryRows(Connection& cn, const std::string& sql);
// The rest of an open result set, each record as its first `fields` fields (fewer when it has
// fewer); the set is left at its end. Throws RunError.
std::vector<PickRow> RecordsetRows(Recordset& rs, int fields);

class PickList {
  public:
    // Rows the page-down button moves the list by.
    static constexpr int kPageRows = 7;

    // Only the title row stays.
    void Clear();
    void SetRows(std::vector<PickRow> rows);
    void AddRow(PickRow row);

    // Data rows (the title row not counted).
    int RowCount() const { return static_cast<int>(rows_.size()); }
    // Cells of row `row` (1 = first data row); "" beyond the row's cells.
    std::string Cell(int row, int column) const;
    std::string Code(int row) const { return Cell(row, 0); }
    std::string Description(int row) const { return Cell(row, 1); }
    const std::vector<PickRow>& Rows() const { return rows_; }

    // The first data row shown at the top (1 when the list is empty).
    int TopRow() const { return topRow_; }
    void SetTopRow(int row);
    // Down by kPageRows while that row is still in the list; from there back to row 1.
    void PageDown();

  private:
    std::vector<PickRow> rows_;
    int topRow_ = 1;
};

}  // namespace vorlund
