#!/usr/bin/env bash
# Smoke test of the real program under a virtual X server: starts it, finds
# its window by the caption, opens the About box with the "About" button and
# closes it with its "OK", opens it again from the right-click menu and closes
# it, sends Escape to the dialog while a file dialog is up and twice to the
# file dialog, closes the dialog with its "OK", and expects the program to end
# with success. Usage: gui_smoke_test.sh <wpconv>
set -euo pipefail
PROGRAM=$(realpath "$1")
source "$(dirname "$(realpath "$0")")/gui_test_lib.sh"
cd "$WORK"

"$PROGRAM" >"$WORK/app.log" 2>&1 &
APP_PID=$!

# Button centres in the window, from the dialog's layout (dialog units of
# 6 x 13 pixels / 4 x 8): "About" at 172,29 50x14, "OK" at 172,7 50x14; the
# About box's "OK" at 178,7 50x14.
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

# Keys meant for a file dialog never end the program: Escape sent to the
# dialog while the open dialog is up, then twice to the open dialog's window
# (the second finds it closed or gone).
click "$DIALOG" 120 40
CHOOSER=$(find_window "Open") || fail "the picture button opened no file dialog"
sleep 0.5
xdotool key --window "$DIALOG" Escape
sleep 0.3
find_window "Open" >/dev/null || fail "an Escape sent to the dialog closed the file dialog"
for _ in 1 2; do
  xdotool key --window "$CHOOSER" Escape 2>/dev/null || true
  sleep 0.3
done
window_gone "Open" || fail "Escape did not close the file dialog"
sleep 0.5
kill -0 "$APP_PID" 2>/dev/null || fail "an Escape meant for the file dialog ended the program"
find_window "Kelmora Waypoint File Conversion Utility" >/dev/null || fail "the dialog is gone"

click "$DIALOG" 295 22

wait_for_exit || fail "the dialog's OK did not end the program"
[[ $STATUS -eq 0 ]] || fail "the program ended with status $STATUS"
echo "PASS"
