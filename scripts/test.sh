#!/bin/sh
# Installs what is missing, builds, and runs every test: the Linux build's, then the Windows
# build's under wine (scripts/test-windows.sh; not in the sanitizer run).
set -eu
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
sh scripts/install-deps.sh
sh scripts/build.sh
cd "${BUILD_DIR:-build}"
# Most cases wait on the programs they start (pg_dump, the server, a test endpoint) rather
# than compute: several per core keep both cores busy.
JOBS=$(( $(nproc) * 4 ))
if [ "${VORLUND_SANITIZE:-OFF}" = ON ]; then
    # A sanitizer's report ends the program with a failure, leaks included. This build has no
    # Qt window, so the one case that starts the real window program is left out.
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    ctest --output-on-failure -j "$JOBS" --timeout 600 \
        -E 'CliModesTest[.]WindowProgramSharesTheProgramFilesAndTheLock'
else
    ctest --output-on-failure -j "$JOBS" --timeout 600
fi
cd "$ROOT"
if [ "${VORLUND_SANITIZE:-OFF}" != ON ]; then
    sh scripts/test-windows.sh
fi
