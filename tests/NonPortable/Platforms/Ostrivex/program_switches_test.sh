#!/usr/bin/env bash
# The real program without a display: the registration and embedding switches
# work and end with success, and a run that needs the dialog says in one line
# that there is no display and ends with failure.
# Usage: program_switches_test.sh <wpconv>
set -euo pipefail
PROGRAM=$(realpath "$1")
WORK=$(mktemp -d /tmp/wiq-switches-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config"
unset DISPLAY
SETTINGS="$XDG_CONFIG_HOME/Kelmora/KeltideNavigator.ini"
fail() { echo "FAIL: $*" >&2; exit 1; }

STATUS=0
"$PROGRAM" 2>"$WORK/err" >/dev/null || STATUS=$?
[[ $STATUS -ne 0 ]] || fail "no display, yet success"
[[ $(wc -l <"$WORK/err") -eq 1 ]] || fail "expected one line, got: $(cat "$WORK/err")"
grep -q "no display" "$WORK/err" || fail "unexpected report: $(cat "$WORK/err")"

for sw in -Embedding /Automation /embedding; do
  "$PROGRAM" "$sw" || fail "$sw did not end with success"
done

"$PROGRAM" /RegServer || fail "/RegServer failed"
grep -qx 'AppID\\{6F1C3B2A-8D47-4E59-A0B3-1C2D3E4F5A6B}=Ostrivex' "$SETTINGS" || fail "no AppID entry"
grep -qx 'AppID\\Ostrivex.EXE\\AppID={6F1C3B2A-8D47-4E59-A0B3-1C2D3E4F5A6B}' "$SETTINGS" ||
  fail "no Ostrivex.EXE entry"
"$PROGRAM" -unregserver || fail "-unregserver failed"
if grep -q AppID "$SETTINGS"; then fail "the AppID entries stayed"; fi

# Not a registration switch: the scan goes on and the dialog would run.
STATUS=0
"$PROGRAM" /RegServer /x 2>/dev/null || STATUS=$?
[[ $STATUS -ne 0 ]] || fail "/RegServer /x did not try to show the dialog"
echo "PASS"
