#!/bin/sh
# Builds the program into build/ (the executable is build/vorlund).
# VORLUND_WERROR=ON in the environment makes every compiler warning an error (CI sets it).
# VORLUND_SANITIZE=ON builds the core and its tests, without the Qt window, with the address and
# undefined-behaviour sanitizers (use another BUILD_DIR for it; CI builds build-sanitize).
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
SANITIZE="${VORLUND_SANITIZE:-OFF}"
GUI=ON
[ "$SANITIZE" != ON ] || GUI=OFF
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVORLUND_WERROR="${VORLUND_WERROR:-OFF}" -DVORLUND_SANITIZE="$SANITIZE" \
        -DVORLUND_BUILD_GUI="$GUI"
elif [ -n "${VORLUND_WERROR:-}" ]; then
    cmake -S . -B "$BUILD_DIR" -DVORLUND_WERROR="$VORLUND_WERROR" >/dev/null
fi
cmake --build "$BUILD_DIR" -j "$(nproc)"
