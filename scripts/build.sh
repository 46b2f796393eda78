#!/bin/sh
# Builds the program into build/ (the executable is build/vorlund).
# VORLUND_WERROR=ON in the environment makes every compiler warning an error (CI sets it).
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVORLUND_WERROR="${VORLUND_WERROR:-OFF}"
elif [ -n "${VORLUND_WERROR:-}" ]; then
    cmake -S . -B "$BUILD_DIR" -DVORLUND_WERROR="$VORLUND_WERROR" >/dev/null
fi
cmake --build "$BUILD_DIR" -j "$(nproc)"
