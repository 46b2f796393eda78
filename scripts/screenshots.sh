#!/bin/sh
# Takes PNGs of the program's windows under a virtual X display with a window manager and a
# tray host, for checking the Traditional Chinese text, the captions and the placement by eye:
# the main window on each of its three tabs (the real program), then the entry dialog, the
# keypad, the confirm windows, the file dialog, the folder browser and the restore's questions
# (the window tour, tests/shell/gui/screenshot_tour.cpp). Not part of the tests.
# Usage: scripts/screenshots.sh [output folder]   (default: build/screenshots)
set -eu
cd "$(dirname "$0")/.."
OUT="${1:-build/screenshots}"
BUILD="${BUILD_DIR:-build}"

# What the pictures need besides the build's own packages, installed as install-deps.sh does.
need=""
for p in xvfb openbox trayer x11-utils imagemagick xdotool fonts-noto-cjk fonts-arphic-uming \
    qt6-translations-l10n; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need="$need $p"
done
if [ -n "$need" ]; then
    echo "screenshots: installing:$need"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    # shellcheck disable=SC2086
    $SUDO apt-get install -y -qq --no-install-recommends $need
fi
[ -x "$BUILD/vorlund" ] || BUILD_DIR="$BUILD" sh scripts/build.sh
[ -x "$BUILD/tests/vorlund_screenshot_tour" ] || ninja -C "$BUILD" vorlund_screenshot_tour

mkdir -p "$OUT"
HOME_DIR="$(mktemp -d)"
TOUR_DIR="$(mktemp -d)"
APP="" TRAY="" WM="" XVFB=""
trap 'kill $APP $TRAY $WM $XVFB 2>/dev/null || true; rm -rf "$HOME_DIR" "$TOUR_DIR"' EXIT
# Settings that keep the window up (no tray hiding) and its folders inside the demo folder.
for d in "$HOME_DIR" "$TOUR_DIR"; do
    printf '[Param]\r\nHideForm=N\r\nBackupTime=05:00\r\nBackupPath=%s/bak\r\n' "$d" > "$d/vorlund.INI"
    mkdir -p "$d/bak"
done

export DISPLAY=:97
Xvfb "$DISPLAY" -screen 0 1024x768x24 >/dev/null 2>&1 & XVFB=$!
sleep 1
# A window manager draws the captions the pictures are to show.
openbox >/dev/null 2>&1 & WM=$!
trayer --edge top --align right --widthtype pixel --width 80 >/dev/null 2>&1 & TRAY=$!
sleep 1
VORLUND_HOME="$HOME_DIR" "$BUILD/vorlund" >/dev/null 2>&1 & APP=$!
sleep 3
# The window starts minimised: bring it up, then click through the tabs (their captions sit
# at the top left, below the header band).
WIN="$(xdotool search --onlyvisible --name '^Vorlund$' | head -1)"
[ -n "$WIN" ] || WIN="$(xdotool search --name '^Vorlund$' | tail -1)"
xdotool windowmap "$WIN" windowactivate --sync "$WIN" 2>/dev/null || xdotool windowmap "$WIN"
sleep 1
for tab in 0 1 2; do
    case $tab in 0) x=45 ;; 1) x=118 ;; 2) x=174 ;; esac
    xdotool mousemove --window "$WIN" "$x" 64 click 1
    sleep 1
    # The whole screen: the window manager's frame and caption are part of the picture.
    import -window root "$OUT/fmVorlund-tab$tab.png"
done
kill "$APP" 2>/dev/null || true
APP=""
sleep 1

# The other windows, each photographed on the whole screen while it is up.
"$BUILD/tests/vorlund_screenshot_tour" "$OUT" "$TOUR_DIR"
echo "screenshots in $OUT"
