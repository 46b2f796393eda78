// Tests of the routines that work on the global connection gCNT, once against the shared
// PostgreSQL cluster and once against an SQLite3 file, both through their ODBC drivers.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "data/data_test_support.h"

namespace vorlund::test {

enum class Db { Postgres, Sqlite };

inline void PrintTo(Db db, std::ostream* os) {
    *os << (db == Db::Postgres ? "Postgres" : "Sqlite");
}

class GcntTest : public PgDataTest, public ::testing::WithParamInterface<Db> {
  protected:
    void SetUp() override {
        PgDataTest::SetUp();
        ASSERT_TRUE(ConnectADB(ConnectionString()));
        if (GetParam() == Db::Postgres) {
            SetDBType();
            ASSERT_EQ(gDBType, "PG_SQL");
        } else {
            // The kind table knows SQLite only as the ODBC bridge, whose now() SQLite lacks:
            // an SQLite caller sets the dialect itself.
            SetDBType(nullptr, std::string("SQLITE3"));
            gDBNow = "CURRENT_TIMESTAMP";
            ASSERT_EQ(gDBType, "SQL_DB");
        }
    }

    bool OnPostgres() const { return GetParam() == Db::Postgres; }

    // A connection string to the same database, for a second connection.
    std::string ConnectionString() const {
        return GetParam() == Db::Postgres
                   ? Cs()
                   : "DRIVER={SQLite3};DATABASE=" + folder.File("t.db") + ";";
    }

    // Runs statements on gCNT (set-up and checks).
    void Sql(const std::string& sql) { gCNT->Execute(sql); }
    // The first field of the first row as text; "<no row>" when there is none.
    std::string Scalar(const std::string& sql) {
        auto rs = gCNT->Execute(sql);
        return rs->Eof() ? "<no row>" : rs->IsNull(0) ? "<null>" : rs->Text(0);
    }
    void Recreate(const std::string& table, const std::string& columns) {
        Sql("DROP TABLE IF EXISTS " + table);
        Sql("CREATE TABLE " + table + " (" + columns + ")");
    }
    // The error-log entry heading of `label`.
    static std::string Heading(const std::string& label) { return "處理程序: (" + label + ")"; }
};

}  // namespace vorlund::test
