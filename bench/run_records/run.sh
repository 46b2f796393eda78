#!/bin/sh
# Memory of the run record (runs.jsonl) when it has grown large: reading it, trimming it, and the
# real program's start-up (which trims it) on a file of MB megabytes. The goal: a peak resident
# size under 32 MB with a 200 MB file. Not a test; run by hand:
#
#   sh bench/run_records/run.sh [MB]      (default: 200)
#
# Configures $BUILD_DIR (default build) with VORLUND_BUILD_BENCH=ON, builds the program and the
# bench program (target vorlund_run_records_bench), and prints each step's time and peak resident
# size.
set -eu
cd "$(dirname "$0")/../.."
BUILD_DIR="${BUILD_DIR:-build}"
MB="${1:-200}"
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLUND_BUILD_BENCH=ON
else
    cmake -S . -B "$BUILD_DIR" -DVORLUND_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$BUILD_DIR" --target vorlund vorlund_run_records_bench -j 2 >/dev/null
BENCH="$BUILD_DIR/vorlund_run_records_bench"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
"$BENCH" make "$WORK/big.jsonl" "$MB"
ls -l "$WORK/big.jsonl"
"$BENCH" read "$WORK/big.jsonl"
cp "$WORK/big.jsonl" "$WORK/copy.jsonl"
"$BENCH" trim "$WORK/copy.jsonl"
ls -l "$WORK/copy.jsonl"
# The program's start-up with the large file in its folder (--list: start-up, list, exit).
mkdir "$WORK/home"
mv "$WORK/big.jsonl" "$WORK/home/runs.jsonl"
/usr/bin/time -f "start-up (vorlund --list) %e s  peak resident %M KB" \
    "$BUILD_DIR/vorlund" --home "$WORK/home" --list >/dev/null
ls -l "$WORK/home/runs.jsonl"
