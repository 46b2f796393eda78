// Times the CSV export of a 1,000,000-row table: SaveRST2CSV through the ODBC driver (rows
// fetched in blocks, and once more row by row) against psql's \copy of the same query, and
// against psql writing the same SELECT as CSV (a client that reads an ordinary result set, as
// every ODBC client must: the server's COPY protocol is cheaper than its row-by-row result
// protocol). Two floors show what the export cannot go below: the same result read through the
// Recordset with nothing formatted or written, and fetched through the driver with no column
// bound at all (the driver still receives and stores every row). Prints the bench process's
// peak memory after the first export. On a throwaway cluster; built and run by run.sh.
#include <sql.h>
#include <sqlext.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "data/db_connections.h"
#include "data/odbc_detail.h"
#include "data/recordset_export.h"
#include "support/odbc_env.h"
#include "support/pg_cluster.h"

using namespace vorlund;
using BenchClock = std::chrono::steady_clock;

// Peak resident memory of this process so far, in MB.
static long PeakMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

static double Seconds(BenchClock::time_point since) {
    return std::chrono::duration<double>(BenchClock::now() - since).count();
}

[[noreturn]] static void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// Fetches every row of `query` in blocks of 500 with no column bound, on a connection made from
// `odbc` (the driver's own connection string, with the options the export's connection adds).
// Returns the rows fetched.
static long FetchWithNothingBound(const std::string& odbc, const std::string& query) {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    auto connect = odbc::ToWide(odbc);
    if (!SQL_SUCCEEDED(SQLDriverConnectW(dbc, nullptr, connect.data(),
                                         static_cast<SQLSMALLINT>(connect.size()), nullptr, 0,
                                         nullptr, SQL_DRIVER_NOPROMPT))) {
        Fail("driver floor: connection failed");
    }
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    auto text = odbc::ToWide(query);
    if (!SQL_SUCCEEDED(SQLExecDirectW(stmt, text.data(), static_cast<SQLINTEGER>(text.size())))) {
        Fail("driver floor: query failed");
    }
    SQLULEN fetched = 0;
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN{500}), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    long rows = 0;
    while (SQL_SUCCEEDED(SQLFetch(stmt))) rows += static_cast<long>(fetched);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return rows;
}

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::stol(argv[1]) : 1000000;
    const int runs = argc > 2 ? std::stoi(argv[2]) : 3;
    test::UsePrivateOdbcDrivers();
    test::PgCluster pg;
    pg.CreateDatabase("bench");
    pg.Psql(
        "CREATE TABLE cs_rows (RNo serial PRIMARY KEY, cust varchar(20), name text, "
        "amount numeric(12,2), qty int, at timestamp); "
        "INSERT INTO cs_rows (cust, name, amount, qty, at) SELECT 'C' || (g % 5000), "
        "'客戶 O''Neil ' || g, (g % 100000) / 100.0, g % 97, "
        "TIMESTAMP '2024-01-01' + g * INTERVAL '1 second' FROM generate_series(1, " +
            std::to_string(rows) + ") g; ANALYZE cs_rows",
        "bench");
    const std::string query = "SELECT * FROM cs_rows ORDER BY RNo";
    const std::string dir = pg.BaseDir();
    const std::string ours = dir + "/ours.csv";
    const std::string theirs = dir + "/copy.csv";

    // The same export with the result fetched one row at a time, as before blocks: timed
    // alongside on the same machine state, and its bytes must equal the block export's.
    const std::string rowByRow = dir + "/rows.csv";
    auto connect = [&] {
        std::unique_ptr<Connection> cn;
        if (!ConnectADO(test::PgOdbcString(pg, "bench"), cn)) Fail("connection failed");
        return cn;
    };
    auto exportTo = [&](const std::string& path, bool blocks) {
        auto t0 = BenchClock::now();
        auto cn = connect();
        cn->FetchInBlocks = blocks;
        auto rs = cn->Execute(query);
        if (!SaveRST2CSV(*rs, path)) Fail("SaveRST2CSV failed");
        return Seconds(t0);
    };
    // The floors, timed like the export: connection, query and every row.
    auto readOnly = [&] {
        auto t0 = BenchClock::now();
        auto cn = connect();
        auto rs = cn->Execute(query);
        long n = 0;
        for (; !rs->Eof(); rs->MoveNext()) ++n;
        if (n != rows) Fail("the Recordset read a different number of rows");
        return Seconds(t0);
    };
    const std::string driverString = connect()->OdbcConnectionString();
    auto fetchOnly = [&] {
        auto t0 = BenchClock::now();
        if (FetchWithNothingBound(driverString, query) != rows) {
            Fail("the driver fetched a different number of rows");
        }
        return Seconds(t0);
    };

    const std::string selectCsv = dir + "/select.csv";
    double bestOurs = 1e9, bestCopy = 1e9, bestRows = 1e9, bestSelect = 1e9, bestCursor = 1e9;
    double bestRead = 1e9, bestFetch = 1e9;
    const long peakBefore = PeakMb();
    long peakAfter = 0;
    for (int r = 0; r < runs; ++r) {
        double a = exportTo(ours, true);
        if (r == 0) peakAfter = PeakMb();
        double c = exportTo(rowByRow, false);
        if (std::system(("cmp -s '" + ours + "' '" + rowByRow + "'").c_str()) != 0) {
            std::fprintf(stderr, "block and row-by-row exports differ\n");
            return 1;
        }

        auto t1 = BenchClock::now();
        pg.PsqlArgs({"-c", "\\copy (" + query + ") TO '" + theirs + "' WITH CSV HEADER"}, "bench");
        double b = Seconds(t1);

        auto t2 = BenchClock::now();
        pg.PsqlArgs({"--csv", "-c", query, "-o", selectCsv}, "bench");
        double d = Seconds(t2);
        auto t3 = BenchClock::now();
        pg.PsqlArgs({"--csv", "-v", "FETCH_COUNT=10000", "-c", query, "-o", selectCsv}, "bench");
        double e = Seconds(t3);
        const double f = readOnly();
        const double g = fetchOnly();
        std::printf(
            "run %d: SaveRST2CSV %.2f s (%ju bytes; row by row %.2f s), psql \\copy %.2f s "
            "(%ju bytes), psql --csv SELECT %.2f s (through a cursor %.2f s); floors: rows read "
            "%.2f s, rows fetched with nothing bound %.2f s\n",
            r + 1, a, static_cast<uintmax_t>(std::filesystem::file_size(ours)), c, b,
            static_cast<uintmax_t>(std::filesystem::file_size(theirs)), d, e, f, g);
        bestRead = std::min(bestRead, f);
        bestFetch = std::min(bestFetch, g);
        bestOurs = std::min(bestOurs, a);
        bestRows = std::min(bestRows, c);
        bestCopy = std::min(bestCopy, b);
        bestSelect = std::min(bestSelect, d);
        bestCursor = std::min(bestCursor, e);
    }
    std::printf(
        "rows %ld, best of %d: SaveRST2CSV %.2f s (row by row %.2f s), psql \\copy %.2f s, "
        "ratio %.2f (row by row %.2f); psql --csv SELECT %.2f s, ratio %.2f (through a cursor "
        "%.2f s, ratio %.2f)\n",
        rows, runs, bestOurs, bestRows, bestCopy, bestOurs / bestCopy, bestRows / bestCopy,
        bestSelect, bestOurs / bestSelect, bestCursor, bestOurs / bestCursor);
    std::printf(
        "floors against psql \\copy: rows read through the Recordset %.2f s, ratio %.2f; rows "
        "fetched with nothing bound %.2f s, ratio %.2f\n",
        bestRead, bestRead / bestCopy, bestFetch, bestFetch / bestCopy);
    std::printf("peak memory of the bench process: %ld MB before the first export, %ld MB after\n",
                peakBefore, peakAfter);
    return 0;
}
