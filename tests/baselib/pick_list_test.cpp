// The pick list's rows and its page-down rule.
#include "baselib/pick_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorlund {
namespace {

PickList ListOf(int rows) {
    PickList list;
    for (int i = 1; i <= rows; ++i) list.AddRow({"C" + std::to_string(i), "D" + std::to_string(i)});
    return list;
}

struct PageCase {
    int rows;
    std::vector<int> tops;  // top row after each press, the first entry before any
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.rows << " rows"; }

class PageDown : public ::testing::TestWithParam<PageCase> {};

TEST_P(PageDown, MovesBySevenWhileInsideThenBackToTheTop) {
    PickList list = ListOf(GetParam().rows);
    std::vector<int> tops{list.TopRow()};
    for (size_t i = 1; i < GetParam().tops.size(); ++i) {
        list.PageDown();
        tops.push_back(list.TopRow());
    }
    EXPECT_EQ(tops, GetParam().tops);
}

INSTANTIATE_TEST_SUITE_P(Lists, PageDown,
                         ::testing::Values(PageCase{20, {1, 8, 15, 1, 8}},
                                           PageCase{22, {1, 8, 15, 22, 1}},
                                           PageCase{21, {1, 8, 15, 1}}, PageCase{8, {1, 8, 1}},
                                           PageCase{7, {1, 1}}, PageCase{0, {1, 1}}));

TEST(PickList, CellsCodesAndDescriptions) {
    PickList list = ListOf(3);
    list.AddRow({"only"});
    EXPECT_EQ(list.RowCount(), 4);
    EXPECT_EQ(list.Code(2), "C2");
    EXPECT_EQ(list.Description(2), "D2");
    EXPECT_EQ(list.Description(4), "");
    EXPECT_EQ(list.Code(0), "");  // the title row holds no code
    EXPECT_EQ(list.Code(5), "");
    list.SetTopRow(3);
    EXPECT_EQ(list.TopRow(), 3);
    list.SetTopRow(9);
    EXPECT_EQ(list.TopRow(), 1);
    list.SetTopRow(3);
    list.SetRows({{"x", "y"}});
    EXPECT_EQ(list.TopRow(), 1);
    list.Clear();
    EXPECT_EQ(list.RowCount(), 0);
}

}  // namespace
}  // namespace vorlund
