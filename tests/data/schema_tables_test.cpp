// The table list of a connection (SQLTables), through real drivers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/connection.h"
#include "data/data_test_support.h"
#include "util/run_error.h"

namespace vorlund {
namespace {
using test::DataTest;
using ::testing::Contains;
using ::testing::Not;

std::vector<std::pair<std::string, std::string>> NamesAndTypes(Connection& cn) {
    std::vector<std::pair<std::string, std::string>> out;
    auto rs = cn.OpenSchemaTables();
    EXPECT_EQ(rs->FieldName(2), "TABLE_NAME");
    EXPECT_EQ(rs->FieldName(3), "TABLE_TYPE");
    for (; !rs->Eof(); rs->MoveNext()) out.emplace_back(rs->Text(2), rs->Text(3));
    return out;
}

TEST_F(DataTest, SchemaTablesListsTablesAndViewsOfAnSqliteFile) {
    Connection cn;
    cn.Open("DRIVER={SQLite3};DATABASE=" + folder.File("t.db") + ";");
    cn.Execute("CREATE TABLE orders (id INTEGER)");
    cn.Execute("CREATE VIEW recent AS SELECT id FROM orders");
    const auto tables = NamesAndTypes(cn);
    EXPECT_THAT(tables, Contains(std::make_pair(std::string("orders"), std::string("TABLE"))));
    EXPECT_THAT(tables, Contains(std::make_pair(std::string("recent"), std::string("VIEW"))));
    EXPECT_THAT(tables,
                Not(Contains(std::make_pair(std::string("missing"), std::string("TABLE")))));
}

TEST_F(DataTest, SchemaTablesOfAClosedConnectionIsError3704) {
    Connection cn;
    try {
        cn.OpenSchemaTables();
        FAIL() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(e.Number(), 3704);
        ASSERT_EQ(cn.Errors().size(), 1u);
    }
}

}  // namespace
}  // namespace vorlund
