#!/bin/sh
# Builds the program into build/ (the executable is build/vorlund).
# VORLUND_WERROR=ON in the environment makes every compiler warning an error (CI sets it).
# VORLUND_SANITIZE=ON builds the core and its tests, without the Qt window and without
# optimisation (it compiles about three times faster with the sanitizers), with the address and
# undefined-behaviour sanitizers (use another BUILD_DIR for it; CI builds build-sanitize).
# VORLUND_TARGETS, when set, names the targets to build instead of all.
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
SANITIZE="${VORLUND_SANITIZE:-OFF}"
GUI=ON
BUILD_TYPE=RelWithDebInfo
if [ "$SANITIZE" = ON ]; then
    GUI=OFF
    BUILD_TYPE=Debug
fi
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" \
        -DVORLUND_WERROR="${VORLUND_WERROR:-OFF}" -DVORLUND_SANITIZE="$SANITIZE" \
        -DVORLUND_BUILD_GUI="$GUI"
elif [ -n "${VORLUND_WERROR:-}" ]; then
    cmake -S . -B "$BUILD_DIR" -DVORLUND_WERROR="$VORLUND_WERROR" >/dev/null
fi
if [ -n "${VORLUND_TARGETS:-}" ]; then
    # shellcheck disable=SC2086 # a list of target names
    cmake --build "$BUILD_DIR" -j "$(nproc)" --target $VORLUND_TARGETS
else
    cmake --build "$BUILD_DIR" -j "$(nproc)"
fi
