#!/usr/bin/env bash
# The program started through run.sh from a folder other than the repository
# works in that folder: the file dialogs open there and "waypoints.xls" is
# written there, while the build stays beside the script.
#
# The script runs in a stand-in repository that holds a copy of run.sh, an
# install step that installs nothing, a cmake on the PATH that only notes its
# arguments, and the already built program where the Release build puts it,
# so no Release build is made here. From the user's folder it converts a text
# archive to a card archive saved under a bare name (so the save dialog must
# have opened in that folder), then that card archive to the workbook.
# Usage: startup_folder_test.sh <run.sh> <wpconv>
set -euo pipefail
RUN_SCRIPT=$(realpath "$1")
PROGRAM=$(realpath "$2")
source "$(dirname "$(realpath "$0")")/gui_test_lib.sh"

CLONE="$WORK/clone"
USERDIR="$WORK/user"
mkdir -p "$CLONE/scripts" "$CLONE/build/release/NonPortable/Platforms/Ostrivex" "$USERDIR" \
  "$WORK/bin"
cp "$RUN_SCRIPT" "$CLONE/run.sh"
printf '#!/usr/bin/env bash\nexit 0\n' >"$CLONE/scripts/install-deps.sh"
ln -s "$PROGRAM" "$CLONE/build/release/NonPortable/Platforms/Ostrivex/wpconv"
# Notes the build folder of each call ("-B <dir>" or "--build <dir>"), as a
# full path.
cat >"$WORK/bin/cmake" <<'STUB'
#!/usr/bin/env bash
while [[ $# -gt 0 ]]; do
  case "$1" in
    -B | --build) echo "$1 $(realpath -m "$2")" >>"$CMAKE_LOG"; shift ;;
  esac
  shift
done
STUB
chmod +x "$WORK/bin/cmake"
export PATH="$WORK/bin:$PATH" CMAKE_LOG="$WORK/cmake.log"

# A CDPATH in the caller's environment (through which cd finds a relative
# folder and then prints it) changes neither where run.sh builds nor what it
# starts; -Embedding ends the program at once.
(cd "$WORK" && CDPATH="$WORK" CMAKE_LOG="$WORK/cdpath.log" clone/run.sh -Embedding) \
  >"$WORK/app.log" 2>&1 || fail "run.sh started through a CDPATH folder failed"
[[ "$(cat "$WORK/cdpath.log")" == "-B $CLONE/build/release"$'\n'"--build $CLONE/build/release" ]] ||
  fail "run.sh with CDPATH set did not build beside itself: $(cat "$WORK/cdpath.log")"

cat >"$USERDIR/start.zpt" <<'ZPT'
[Wp0]
Loc=My Waypoints
Name=Anchor
Lat=-12.500000000000000
Long=3.250000000000000
[Wp1]
Loc=Harbour
Name=Buoy
Lat=51.000000000000000
Long=-1.500000000000000
ZPT

cd "$USERDIR"
../clone/run.sh >"$WORK/app.log" 2>&1 &
APP_PID=$!

DIALOG=$(find_window "Kelmora Waypoint File Conversion Utility") || fail "no dialog window"
[[ "$(cat "$WORK/cmake.log")" == "-B $CLONE/build/release"$'\n'"--build $CLONE/build/release" ]] ||
  fail "run.sh did not build beside itself: $(cat "$WORK/cmake.log")"

sleep 0.3

# The right-click menu's second entry: "Keltide Archive to Nerova Archive...".
xdotool mousemove --sync --window "$DIALOG" 300 120 click 3
sleep 0.3
xdotool key Down
sleep 0.1
xdotool key Down
sleep 0.1
xdotool key Return
CHOOSER=$(find_window "Open") || fail "no open dialog for the text archive"
sleep 0.5
choose_file "$CHOOSER" 600 300 "$USERDIR/start.zpt" || fail "the file dialog did not take the name $USERDIR/start.zpt"
CHOOSER=$(find_window "Save As") || fail "no save dialog for the card archive"
sleep 0.5
choose_file "$CHOOSER" 600 300 "card" || fail "the file dialog did not take the name card"
RESULT=$(find_window "Conversion Result") || fail "no result box"
[[ -f "$USERDIR/card.fsh" ]] ||
  fail "the card archive saved under a bare name is not in the starting folder:" \
    "$(find "$WORK" -name 'card.fsh')"
sleep 0.3
xdotool mousemove --sync --window "$RESULT" 20 20
xdotool key Return
window_gone "Conversion Result" || fail "the result box did not close"

# The upper picture button: card archive to workbook.
click "$DIALOG" 120 40
CHOOSER=$(find_window "Open") || fail "no open dialog for the card archive"
sleep 0.5
choose_file "$CHOOSER" 600 300 "$USERDIR/card.fsh" || fail "the file dialog did not take the name $USERDIR/card.fsh"
for _ in $(seq 200); do [[ -s "$USERDIR/waypoints.xls" ]] && break; sleep 0.1; done
[[ -s "$USERDIR/waypoints.xls" ]] ||
  fail "no waypoints.xls in the starting folder: $(find "$WORK" -name waypoints.xls)"
[[ ! -e "$CLONE/waypoints.xls" ]] || fail "waypoints.xls was written in the repository"
sleep 1

click "$DIALOG" 295 22
wait_for_exit || fail "the dialog's OK did not end the program"
[[ $STATUS -eq 0 ]] || fail "the program ended with status $STATUS"
echo "PASS"
