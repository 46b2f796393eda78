#!/bin/sh
# Builds the Windows programs from Linux with mingw-w64 into build-windows/: the command-line
# program build-windows/vorlund.exe (no Qt window) and the Windows test programs.
# VORLUND_WERROR=ON makes every compiler warning an error (CI sets it); VORLUND_JOBS sets the
# number of compilers run at once (default: one per processor).
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR="${WINDOWS_BUILD_DIR:-build-windows}"
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    # -O1 without debug information: the cross build compiles in about half the time of an
    # optimised build with it, which keeps CI short; the tests run this build.
    LAUNCHER=""
    if command -v ccache >/dev/null 2>&1; then
        LAUNCHER="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
    fi
    # shellcheck disable=SC2086
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" -DVORLUND_BUILD_GUI=OFF \
        -DVORLUND_WERROR="${VORLUND_WERROR:-OFF}" $LAUNCHER
elif [ -n "${VORLUND_WERROR:-}" ]; then
    cmake -S . -B "$BUILD_DIR" -DVORLUND_WERROR="$VORLUND_WERROR" >/dev/null
fi
cmake --build "$BUILD_DIR" -j "${VORLUND_JOBS:-$(nproc)}"
