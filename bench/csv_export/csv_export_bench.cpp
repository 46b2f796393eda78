// Times the CSV export of a 1,000,000-row table: SaveRST2CSV through the ODBC driver against
// psql's \copy of the same query, on a throwaway cluster. Built and run by run.sh.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "data/db_connections.h"
#include "data/recordset_export.h"
#include "support/odbc_env.h"
#include "support/pg_cluster.h"

using namespace vorlund;
using BenchClock = std::chrono::steady_clock;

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

    double bestOurs = 1e9, bestCopy = 1e9;
    for (int r = 0; r < runs; ++r) {
        auto t0 = BenchClock::now();
        std::unique_ptr<Connection> cn;
        if (!ConnectADO(test::PgOdbcString(pg, "bench"), cn)) {
            std::fprintf(stderr, "connection failed\n");
            return 1;
        }
        auto rs = cn->Execute(query);
        if (!SaveRST2CSV(*rs, ours)) {
            std::fprintf(stderr, "SaveRST2CSV failed\n");
            return 1;
        }
        double a = Seconds(t0);

        auto t1 = BenchClock::now();
        pg.PsqlArgs({"-c", "\\copy (" + query + ") TO '" + theirs + "' WITH CSV HEADER"}, "bench");
        double b = Seconds(t1);
        std::printf("run %d: SaveRST2CSV %.2f s (%ju bytes), psql \\copy %.2f s (%ju bytes)\n",
                    r + 1, a, static_cast<uintmax_t>(std::filesystem::file_size(ours)), b,
                    static_cast<uintmax_t>(std::filesystem::file_size(theirs)));
        bestOurs = std::min(bestOurs, a);
        bestCopy = std::min(bestCopy, b);
    }
    std::printf("rows %ld, best of %d: SaveRST2CSV %.2f s, psql \\copy %.2f s, ratio %.2f\n", rows,
                runs, bestOurs, bestCopy, bestOurs / bestCopy);
    return 0;
}
