#!/bin/sh
# CSV export of a 1,000,000-row table: SaveRST2CSV (through the PostgreSQL ODBC driver)
# against psql's \copy of the same query, on a throwaway cluster. Not a test; run by hand:
#
#   sh bench/csv_export/run.sh [ROWS] [RUNS]      (defaults: 1000000 rows, 3 runs)
#
# Builds the core and the test support into $BUILD_DIR (default build), compiles the bench
# program against them and prints each run, the best times and their ratio.
set -eu
cd "$(dirname "$0")/../.."
BUILD_DIR="${BUILD_DIR:-build}"
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$BUILD_DIR" --target vorlund_core vorlund_test_support -j "$(nproc)" >/dev/null
OUT="$BUILD_DIR/csv_export_bench"
g++ -std=c++20 -O2 -Isrc -Itests bench/csv_export/csv_export_bench.cpp \
    "$BUILD_DIR/tests/libvorlund_test_support.a" "$BUILD_DIR/src/libvorlund_core.a" \
    $(pkg-config --libs odbc) -o "$OUT"
exec "$OUT" "${1:-1000000}" "${2:-3}"
