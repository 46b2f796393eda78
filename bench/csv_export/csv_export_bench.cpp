// Times the CSV export of a 1,000,000-row table: SaveRST2CSV through the ODBC driver (rows
// fetched in blocks, and once more row by row) against psql's \copy of the same query, and
// against psql writing the same SELECT as CSV (a client that reads an ordinary result set, as
// every ODBC client must: the server's COPY protocol is cheaper than its row-by-row result
// protocol). Prints the bench process's peak memory after the first export. On a throwaway
// cluster; built and run by run.sh.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "data/db_connections.h"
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
    auto exportTo = [&](const std::string& path, bool blocks) {
        auto t0 = BenchClock::now();
        std::unique_ptr<Connection> cn;
        if (!ConnectADO(test::PgOdbcString(pg, "bench"), cn)) {
            std::fprintf(stderr, "connection failed\n");
            std::exit(1);
        }
        cn->FetchInBlocks = blocks;
        auto rs = cn->Execute(query);
        if (!SaveRST2CSV(*rs, path)) {
            std::fprintf(stderr, "SaveRST2CSV failed\n");
            std::exit(1);
        }
        return Seconds(t0);
    };

    const std::string selectCsv = dir + "/select.csv";
    double bestOurs = 1e9, bestCopy = 1e9, bestRows = 1e9, bestSelect = 1e9, bestCursor = 1e9;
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
        std::printf(
            "run %d: SaveRST2CSV %.2f s (%ju bytes; row by row %.2f s), psql \\copy %.2f s "
            "(%ju bytes), psql --csv SELECT %.2f s (through a cursor %.2f s)\n",
            r + 1, a, static_cast<uintmax_t>(std::filesystem::file_size(ours)), c, b,
            static_cast<uintmax_t>(std::filesystem::file_size(theirs)), d, e);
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
    std::printf("peak memory of the bench process: %ld MB before the first export, %ld MB after\n",
                peakBefore, peakAfter);
    return 0;
}
