#!/bin/sh
# Builds the Debian package of the program from the build folder (built first when needed):
# $BUILD_DIR/vorlund_<version>_<arch>.deb. Prints the package's path.
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD_DIR" --target vorlund -j "$(nproc)" >/dev/null
rm -f "$BUILD_DIR"/vorlund_*.deb
(cd "$BUILD_DIR" && cpack -G DEB -C RelWithDebInfo >/dev/null)
deb=$(ls "$BUILD_DIR"/vorlund_*.deb)
echo "$deb"
