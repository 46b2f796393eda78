#!/bin/sh
# The source copy on a tree of small files: BackupSouLW against `rsync -a --update` and
# `cp -ru`, first copy and unchanged re-run. Not a test; run by hand:
#
#   sh bench/source_copy/run.sh [FILES] [RUNS]      (defaults: 20000 files, 3 runs)
#
# Builds the core and the test support into $BUILD_DIR (default build), compiles the bench
# program against them and prints each run, the best times and their ratios.
set -eu
cd "$(dirname "$0")/../.."
BUILD_DIR="${BUILD_DIR:-build}"
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$BUILD_DIR" --target vorlund_core vorlund_test_support -j "$(nproc)" >/dev/null
OUT="$BUILD_DIR/source_copy_bench"
g++ -std=c++20 -O2 -Isrc -Itests bench/source_copy/source_copy_bench.cpp \
    "$BUILD_DIR/tests/libvorlund_test_support.a" "$BUILD_DIR/src/libvorlund_core.a" \
    $(pkg-config --libs odbc libcrypto) -lgtest -o "$OUT"
exec "$OUT" "${1:-20000}" "${2:-3}"
