/*
 * Turns the records of a result set into rows of cell text and keeps them in a PickList, which
 * also holds the top-row position used for paging. QueryRows runs a statement and passes its
 * result to RecordsetRows. PickList resets out-of-range top rows to 1 and answers "" for any cell
 * outside the list.
 */
#include "baselib/pick_list.h"

#include <algorithm>

#include "data/connection.h"

namespace vorlund {

std::vector<PickRow> RecordsetRows(Recordset& rs, int fields) {
    std::vector<PickRow> rows;
    // The field count is capped at the set's own, so Text is never asked for a field the set does
    // not have.
    const int n = std::min(fields, rs.FieldCount());
    for (; !rs.Eof(); rs.MoveNext()) {
        PickRow row;
        row.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) row.push_back(rs.Text(i));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<PickRow> QueryRows(Connection& cn, const std::string& sql) {
    auto rs = cn.Execute(sql);
    return RecordsetRows(*rs, rs->FieldCount());
}

void PickList::Clear() {
    rows_.clear();
    topRow_ = 1;
}

void PickList::SetRows(std::vector<PickRow> rows) {
    rows_ = std::move(rows);
    topRow_ = 1;
}

void PickList::AddRow(PickRow row) { rows_.push_back(std::move(row)); }

std::string PickList::Cell(int row, int column) const {
    // Rows are 1-based (row 1 is rows_[0]), so row 0 or a row past the end gives "".
    if (row < 1 || row > RowCount() || column < 0) return {};
    const PickRow& cells = rows_[static_cast<size_t>(row - 1)];
    return static_cast<size_t>(column) < cells.size() ? cells[static_cast<size_t>(column)]
                                                      : std::string();
}

void PickList::SetTopRow(int row) { topRow_ = (row >= 1 && row <= RowCount()) ? row : 1; }

void PickList::PageDown() {
    const int next = topRow_ + kPageRows;
    // With 10 rows the top moves 1 → 8, then 15 exceeds 10, so it wraps back to 1.
    topRow_ = next <= RowCount() ? next : 1;
}

}  // namespace vorlund
