#!/bin/sh
# Takes PNGs of the program's windows under a virtual X display with a window manager and a
# tray host, for checking the Traditional Chinese text, the captions and the placement by eye:
# the main window on each of its three tabs (the real program), then, with the tour's icon in a
# tray panel along the bottom, the entry dialog, the keypad, the confirm windows, the file
# dialog, the folder browser, the restore's questions and password keypad, a folder not found,
# the calendar, the list with an overdue entry chosen, an entry's size chart and the run log
# beside a long path (the window tour, tests/app/gui/screenshot_tour.cpp). placement.txt
# tells where each keypad and message window landed. Not part of the tests.
# Usage: scripts/screenshots.sh [output folder]   (default: build/screenshots)
set -eu
cd "$(dirname "$0")/.."
OUT="${1:-build/screenshots}"
BUILD="${BUILD_DIR:-build}"

# Xvfb, the window manager, the tray, xdotool and ImageMagick come with the project's packages.
sh scripts/install-deps.sh
[ -x "$BUILD/vorlund" ] || BUILD_DIR="$BUILD" sh scripts/build.sh
[ -x "$BUILD/tests/vorlund_screenshot_tour" ] || ninja -C "$BUILD" vorlund_screenshot_tour

mkdir -p "$OUT"
HOME_DIR="$(mktemp -d)"
TOUR_DIR="$(mktemp -d)"
APP="" TRAY="" WM="" XVFB=""
trap 'kill $APP $TRAY $WM $XVFB 2>/dev/null || true; rm -rf "$HOME_DIR" "$TOUR_DIR"' EXIT
# Settings that keep the window up and its folders inside the demo folder; the tour's window
# puts its icon in the tray, so that every window after it opens with a tray icon present.
for d in "$HOME_DIR" "$TOUR_DIR"; do
    hide=N
    [ "$d" = "$TOUR_DIR" ] && hide=Y
    printf '[Param]\r\nHideForm=%s\r\nBackupTime=05:00\r\nBackupPath=%s/bak\r\n' "$hide" "$d" \
        > "$d/vorlund.INI"
    mkdir -p "$d/bak"
done
rm -f "$OUT/placement.txt"

export DISPLAY=:97
Xvfb "$DISPLAY" -screen 0 1024x768x24 >/dev/null 2>&1 & XVFB=$!
sleep 1
# A window manager draws the captions the pictures are to show.
openbox >/dev/null 2>&1 & WM=$!
# A tray panel along the bottom that reserves its strip, as a desktop's task bar does.
trayer --edge bottom --align right --widthtype pixel --width 120 --height 30 --SetDockType true \
    --SetPartialStrut true >/dev/null 2>&1 & TRAY=$!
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
# Where the keypads and message windows landed (frame, free area, in place or not).
cat "$OUT/placement.txt"
echo "screenshots in $OUT"
