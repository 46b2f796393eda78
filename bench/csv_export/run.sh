#!/bin/sh
# CSV export of a 1,000,000-row table from PostgreSQL: the export through COPY and through the
# ODBC driver against psql's \copy and psql --csv of the same query, on a throwaway cluster.
# Not a test; run by hand:
#
#   sh bench/csv_export/run.sh [ROWS] [RUNS] [all]   (defaults: 1000000 rows, 3 runs; "all"
#                                                    adds the ODBC road's floors)
#
# Configures $BUILD_DIR (default build) with VORLUND_BUILD_BENCH=ON, builds the bench program
# (target vorlund_csv_export_bench) and prints each run, the medians and their ratios.
set -eu
cd "$(dirname "$0")/../.."
BUILD_DIR="${BUILD_DIR:-build}"
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLUND_BUILD_BENCH=ON
else
    cmake -S . -B "$BUILD_DIR" -DVORLUND_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$BUILD_DIR" --target vorlund_csv_export_bench -j "$(nproc)" >/dev/null
exec "$BUILD_DIR/vorlund_csv_export_bench" "${1:-1000000}" "${2:-3}" ${3:+"$3"}
