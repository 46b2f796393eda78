#!/bin/sh
# Takes a PNG of the main window on each of its three tabs, under a virtual X display with a
# tray host, for checking the Traditional Chinese text by eye. Not part of the tests.
# Usage: scripts/screenshots.sh [output folder]   (default: build/screenshots)
set -eu
cd "$(dirname "$0")/.."
OUT="${1:-build/screenshots}"
BUILD="${BUILD_DIR:-build}"

need=""
for p in xvfb trayer x11-utils imagemagick xdotool fonts-arphic-uming; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need="$need $p"
done
if [ -n "$need" ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $need
fi
[ -x "$BUILD/vorlund" ] || BUILD_DIR="$BUILD" sh scripts/build.sh

mkdir -p "$OUT"
HOME_DIR="$(mktemp -d)"
trap 'kill $APP $TRAY $XVFB 2>/dev/null || true; rm -rf "$HOME_DIR"' EXIT
# Settings that keep the window up (no tray hiding) and its folders inside the demo folder.
printf '[Param]\r\nHideForm=N\r\nBackupTime=05:00\r\nBackupPath=%s/bak\r\n' "$HOME_DIR" \
    > "$HOME_DIR/vorlund.INI"
mkdir -p "$HOME_DIR/bak"

export DISPLAY=:97
Xvfb "$DISPLAY" -screen 0 1024x768x24 >/dev/null 2>&1 & XVFB=$!
sleep 1
trayer --edge top --align right --widthtype pixel --width 80 >/dev/null 2>&1 & TRAY=$!
VORLUND_HOME="$HOME_DIR" "$BUILD/vorlund" >/dev/null 2>&1 & APP=$!
sleep 3
# The window starts minimised: bring it up, then click through the tabs (their captions sit
# at the top left, below the header band).
WIN="$(xdotool search --name '^Vorlund$' | head -1)"
xdotool windowmap "$WIN" windowactivate --sync "$WIN" 2>/dev/null || xdotool windowmap "$WIN"
sleep 1
for tab in 0 1 2; do
    case $tab in 0) x=45 ;; 1) x=118 ;; 2) x=174 ;; esac
    xdotool mousemove --window "$WIN" "$x" 64 click 1
    sleep 1
    import -window "$WIN" "$OUT/fmVorlund-tab$tab.png"
done
echo "screenshots in $OUT"
