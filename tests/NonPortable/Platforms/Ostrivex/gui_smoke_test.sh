#!/usr/bin/env bash
# Smoke test of the real program under a virtual X server: starts it, finds
# its window by the caption, opens the About box with the "About" button and
# closes it with its "OK", opens it again from the right-click menu and closes
# it, closes the dialog with its "OK", and expects the program to end with
# success. Usage: gui_smoke_test.sh <wpconv>
set -euo pipefail
PROGRAM=$(realpath "$1")
# Under LeakSanitizer, fontconfig's font cache (never freed) is not a leak of
# the program's.
export LSAN_OPTIONS="suppressions=$(dirname "$(realpath "$0")")/lsan-desktop.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
WORK=$(mktemp -d /tmp/wiq-gui-XXXXXX)
XVFB_PID=
APP_PID=
cleanup() {
  [[ -n "$APP_PID" ]] && kill "$APP_PID" 2>/dev/null || true
  [[ -n "$XVFB_PID" ]] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [[ -s "$WORK/app.log" ]] && sed 's/^/  wpconv: /' "$WORK/app.log" >&2
  exit 1
}

# A display of its own; Xvfb writes its number to fd 3 once it accepts.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 100); do [[ -s "$WORK/display" ]] && break; sleep 0.1; done
[[ -s "$WORK/display" ]] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$WORK/display")"
# Never the real home folder.
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config"
mkdir -p "$HOME"
cd "$WORK"

"$PROGRAM" >"$WORK/app.log" 2>&1 &
APP_PID=$!

find_window() {  # caption -> window id, waiting up to 20 s
  local id
  for _ in $(seq 200); do
    id=$(xdotool search --name "^$1\$" 2>/dev/null | head -n1 || true)
    [[ -n "$id" ]] && { echo "$id"; return 0; }
    kill -0 "$APP_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
window_gone() {  # caption, waiting up to 10 s
  for _ in $(seq 100); do
    xdotool search --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}
# Button centres in the window, from the dialog's layout (dialog units of
# 6 x 13 pixels / 4 x 8): "About" at 172,29 50x14, "OK" at 172,7 50x14; the
# About box's "OK" at 178,7 50x14.
click() { xdotool mousemove --sync --window "$1" "$2" "$3" click 1; }

DIALOG=$(find_window "Kelmora Waypoint File Conversion Utility") || fail "no dialog window"
sleep 0.3
click "$DIALOG" 295 58
ABOUT=$(find_window "About Ostrivex") || fail "the About button opened no About box"
sleep 0.3
click "$ABOUT" 304 22
window_gone "About Ostrivex" || fail "the About box's OK did not close it"
kill -0 "$APP_PID" 2>/dev/null || fail "the program ended with the About box"

# The right-click menu's last entry, "About Ostrivex...", opens it too.
xdotool mousemove --sync --window "$DIALOG" 300 120 click 3
sleep 0.3
xdotool key Up
sleep 0.1
xdotool key Return
ABOUT=$(find_window "About Ostrivex") || fail "the context menu opened no About box"
sleep 0.3
click "$ABOUT" 304 22
window_gone "About Ostrivex" || fail "the About box's OK did not close it"

click "$DIALOG" 295 22

for _ in $(seq 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$APP_PID" 2>/dev/null && fail "the dialog's OK did not end the program"
STATUS=0
wait "$APP_PID" || STATUS=$?
APP_PID=
[[ $STATUS -eq 0 ]] || fail "the program ended with status $STATUS"
echo "PASS"
