#!/bin/sh
# Builds the Windows programs (scripts/build-windows.sh) and runs their tests under wine, in a
# wine prefix of their own that is removed afterwards, with the Traditional Chinese locale so
# that Windows' ANSI code page is 950 (Big5), as on the sites the program serves.
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR="${WINDOWS_BUILD_DIR:-build-windows}"
sh scripts/build-windows.sh
WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/vorlund-wine.XXXXXX")"
export WINEPREFIX
# Only this prefix's wine server is ended, and its folder removed, however the tests end.
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
export LANG=zh_TW.UTF-8 LC_ALL=zh_TW.UTF-8
# Quiet, and without the browser and .NET installers wine would offer for a new prefix.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot --init >/dev/null 2>&1 || true
ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 900
