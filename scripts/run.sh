#!/bin/sh
# Installs what is missing, builds, and starts the program: the window when a display is
# there, the headless service otherwise. Extra arguments go to the program.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
sh scripts/build.sh
exec ./build/vorlund "$@"
