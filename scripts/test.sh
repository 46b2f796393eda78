#!/bin/sh
# Installs what is missing, builds, and runs every test: the Linux build's, then the Windows
# build's under wine (scripts/test-windows.sh; not in the sanitizer run).
# VORLUND_SANITIZE=ON BUILD_DIR=build-sanitize: the sanitizer run instead (see below).
set -eu
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
sh scripts/install-deps.sh
# Most cases wait on the programs they start (pg_dump, the server, a test endpoint) rather
# than compute: several per core keep both cores busy.
JOBS=$(( $(nproc) * 4 ))
if [ "${VORLUND_SANITIZE:-OFF}" = ON ]; then
    # The address and undefined-behaviour sanitizers over the test programs that need no
    # database server and the program they start; the others would double the build and run
    # for a long time under the sanitizers (README).
    programs="platform util shell_base entry backuplist"
    targets="vorlund vorlund_fault_runner"
    for p in $programs; do targets="$targets vorlund_${p}_tests"; done
    VORLUND_TARGETS="$targets" sh scripts/build.sh
    cd "${BUILD_DIR:-build}"
    # A sanitizer's report ends the program with a failure, leaks included.
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    ctest --output-on-failure -j "$JOBS" --timeout 600 \
        -L "^($(echo "$programs" | tr ' ' '|'))\$"
else
    sh scripts/build.sh
    cd "${BUILD_DIR:-build}"
    ctest --output-on-failure -j "$JOBS" --timeout 600
fi
cd "$ROOT"
if [ "${VORLUND_SANITIZE:-OFF}" != ON ]; then
    sh scripts/test-windows.sh
fi
