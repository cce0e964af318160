# Helpers of the tests that drive the real program under a virtual X server of
# their own; sourced by them. Sets WORK (removed at exit), DISPLAY, HOME and
# XDG_CONFIG_HOME (never the real ones); the caller sets APP_PID when it has
# started the program.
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
# Under LeakSanitizer, fontconfig's font cache (never freed) is not a leak of
# the program's.
export LSAN_OPTIONS="suppressions=$(dirname "${BASH_SOURCE[0]}")/lsan-desktop.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# A display of its own; Xvfb writes its number to fd 3 once it accepts.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 100); do [[ -s "$WORK/display" ]] && break; sleep 0.1; done
[[ -s "$WORK/display" ]] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$WORK/display")"
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config"
mkdir -p "$HOME"

# Only shown windows count: a closed file dialog's window may stay, hidden,
# until the next one opens.
find_window() {  # caption -> window id, waiting up to 20 s
  local id
  for _ in $(seq 200); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true)
    [[ -n "$id" ]] && { echo "$id"; return 0; }
    kill -0 "$APP_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
window_gone() {  # caption, waiting up to 10 s
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}
click() { xdotool mousemove --sync --window "$1" "$2" "$3" click 1; }
# Whether the window of this id is shown.
window_shown() {  # window id
  xdotool search --onlyvisible --name "." 2>/dev/null | grep -qx "$1"
}
# Types a file name into a file dialog and accepts it. Without a window
# manager the keyboard follows the pointer, so the pointer goes to a place
# inside the dialog first; the name replaces whatever the name field holds
# (the open dialog fills it with the selected file's name). On a loaded
# machine keys can arrive before the dialog takes them: while the dialog is
# still shown some seconds later, the name is typed again.
choose_file() {  # window x y name
  for _ in 1 2 3 4 5; do
    window_shown "$1" || return 0
    # Without --sync: a file dialog may still be settling, and a pointer that
    # waits for it to arrive may wait long.
    xdotool mousemove --window "$1" "$2" "$3"
    sleep 0.2
    xdotool key ctrl+l
    sleep 0.2
    xdotool key ctrl+a
    xdotool type --delay 20 "$4"
    sleep 0.2
    xdotool key Return
    for _ in $(seq 50); do
      window_shown "$1" || return 0
      sleep 0.1
    done
  done
  return 1
}
# Waits up to 30 s for the program to end; its exit status in STATUS.
wait_for_exit() {
  for _ in $(seq 300); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$APP_PID" 2>/dev/null && return 1
  STATUS=0
  wait "$APP_PID" || STATUS=$?
  APP_PID=
  return 0
}
