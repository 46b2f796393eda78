// Times the CSV export of a 1,000,000-row table from PostgreSQL: the export as the program runs
// it (SaveQuery2CSV, rows through COPY on a libpq connection) and through the ODBC driver (rows
// fetched in blocks), against psql's \copy of the same query and psql writing the same SELECT
// as CSV. The two exports must give the same bytes. With "all" as third argument, also the
// ODBC export fetching row by row, psql through a cursor, and two floors of the ODBC road: the
// result read through the Recordset with nothing formatted or written, and fetched through the
// driver with no column bound at all. Prints each run, the medians with their spread and their
// ratios to \copy, and the bench process's peak memory after the first export. On a throwaway
// cluster; built and run by run.sh.
#include <sql.h>
#include <sqlext.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/csv_export.h"
#include "data/db_connections.h"
#include "data/odbc_detail.h"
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

static double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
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
    // "all": also the row-by-row export, the cursor read of psql and the two ODBC floors.
    const bool all = argc > 3 && std::string(argv[3]) == "all";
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

    // The export of a PostgreSQL connection as the program runs it: rows through COPY.
    const std::string viaCopy = dir + "/via_copy.csv";
    auto exportThroughCopy = [&] {
        auto t0 = BenchClock::now();
        auto cn = connect();
        if (!OpenCopyRowsLike(*cn, query)) Fail("the COPY road refused the query");
        if (!SaveQuery2CSV(*cn, query, viaCopy)) Fail("SaveQuery2CSV failed");
        return Seconds(t0);
    };

    const std::string selectCsv = dir + "/select.csv";
    std::map<std::string, std::vector<double>> times;
    const long peakBefore = PeakMb();
    long peakAfter = 0;
    for (int r = 0; r < runs; ++r) {
        const double copyRoad = exportThroughCopy();
        if (r == 0) peakAfter = PeakMb();
        const double odbcRoad = exportTo(ours, true);
        if (std::system(("cmp -s '" + ours + "' '" + viaCopy + "'").c_str()) != 0) {
            std::fprintf(stderr, "the COPY and ODBC exports differ\n");
            return 1;
        }
        auto t1 = BenchClock::now();
        pg.PsqlArgs({"-c", "\\copy (" + query + ") TO '" + theirs + "' WITH CSV HEADER"}, "bench");
        const double copy = Seconds(t1);
        auto t2 = BenchClock::now();
        pg.PsqlArgs({"--csv", "-c", query, "-o", selectCsv}, "bench");
        const double select = Seconds(t2);
        times["export through COPY"].push_back(copyRoad);
        times["export through ODBC"].push_back(odbcRoad);
        times["psql \\copy"].push_back(copy);
        times["psql --csv"].push_back(select);
        std::printf(
            "run %d: export through COPY %.2f s (%ju bytes), through ODBC %.2f s, psql \\copy "
            "%.2f s (%ju bytes), psql --csv %.2f s\n",
            r + 1, copyRoad, static_cast<uintmax_t>(std::filesystem::file_size(viaCopy)), odbcRoad,
            copy, static_cast<uintmax_t>(std::filesystem::file_size(theirs)), select);
        if (!all) continue;
        const double byRows = exportTo(rowByRow, false);
        if (std::system(("cmp -s '" + ours + "' '" + rowByRow + "'").c_str()) != 0) {
            std::fprintf(stderr, "block and row-by-row exports differ\n");
            return 1;
        }
        auto t3 = BenchClock::now();
        pg.PsqlArgs({"--csv", "-v", "FETCH_COUNT=10000", "-c", query, "-o", selectCsv}, "bench");
        times["psql --csv through a cursor"].push_back(Seconds(t3));
        times["ODBC export row by row"].push_back(byRows);
        times["floor: rows read through the Recordset"].push_back(readOnly());
        times["floor: rows fetched with nothing bound"].push_back(fetchOnly());
    }
    const double copyMedian = Median(times["psql \\copy"]);
    std::printf("rows %ld, %d runs; median (min-max), ratio of the median to psql \\copy's:\n",
                rows, runs);
    for (auto& [what, values] : times) {
        std::printf("  %-42s %.2f s (%.2f-%.2f)  ratio %.2f\n", what.c_str(), Median(values),
                    *std::min_element(values.begin(), values.end()),
                    *std::max_element(values.begin(), values.end()), Median(values) / copyMedian);
    }
    std::printf("peak memory of the bench process: %ld MB before the first export, %ld MB after\n",
                peakBefore, peakAfter);
    return 0;
}
