# Shared by the tests that run the built program on an X server of their own: an Xvfb display
# with a small window manager, the program started on it, its window found by title, and the
# window closed as a user closes it. Source it after setting `program`, `out_dir` and `title`;
# it sets `work` (a scratch folder removed at exit), `app_pid` and `window`.
# Exit status 77 (skipped) when the X tools are not installed.

skip() {
  echo "SKIP: $*"
  exit 77
}
fail() {
  echo "FAIL: $*"
  exit 1
}

# require_tools tool...: skips the test when one is missing.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/install-deps.sh installs it)"
  done
  [ -x "$program" ] || fail "no program at $program"
  mkdir -p "$out_dir"
}

work="$(mktemp -d)"
xvfb_pid=""
wm_pid=""
app_pid=""
window=""
cleanup() {
  for pid in "$app_pid" "$wm_pid" "$xvfb_pid"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

show_logs() {
  local log
  for log in "$work"/*.log; do
    [ -s "$log" ] && { echo "--- $log"; tail -n 40 "$log"; }
  done
}

# Starts the X server on a free display it picks itself, then the window manager.
start_x_session() {
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset </dev/null >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 1 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { show_logs; skip "Xvfb could not start here"; }
    sleep 0.1
  done
  [ -s "$work/display" ] || fail "Xvfb reported no display"
  export DISPLAY=":$(head -n1 "$work/display" | tr -d '[:space:]')"
  echo "X server on $DISPLAY"

  openbox --sm-disable </dev/null >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 1 100); do
    wmctrl -m >/dev/null 2>&1 && break
    sleep 0.1
  done
  wmctrl -m >/dev/null 2>&1 || { show_logs; fail "the window manager did not start"; }
}

# Starts the program and waits until its window titled $title is shown; sets `window`.
start_program() {
  export QT_QPA_PLATFORM=xcb
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -m 700 -p "$XDG_RUNTIME_DIR"
  "$program" </dev/null >"$work/program.log" 2>&1 &
  app_pid=$!
  for _ in $(seq 1 300); do
    window="$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n1)"
    [ -n "$window" ] && break
    kill -0 "$app_pid" 2>/dev/null || { show_logs; fail "the program ended before its window appeared"; }
    sleep 0.1
  done
  [ -n "$window" ] || { show_logs; fail "no window titled \"$title\" appeared"; }
  echo "window $window"
}

# frame_geometry window: "x y width height" of the window as the window manager shows it, title
# bar and borders included: the top-level window under the root that holds it.
frame_geometry() {
  local id="$1" root parent
  root="$(xwininfo -root | awk '/Window id:/ {print $4}')"
  while :; do
    parent="$(xwininfo -tree -id "$id" | awk '/Parent window id:/ {print $4}')"
    [ -n "$parent" ] || return 1
    [ "$((parent))" -eq "$((root))" ] && break
    id="$parent"
  done
  xwininfo -id "$id" | awk '
    /Absolute upper-left X:/ {x = $4} /Absolute upper-left Y:/ {y = $4}
    /^ *Width:/ {w = $2} /^ *Height:/ {h = $2}
    END {print x, y, w, h}'
}

# client_geometry window: "x y width height" of the window's own (client) area on the screen.
client_geometry() {
  xwininfo -id "$1" | awk '
    /Absolute upper-left X:/ {x = $4} /Absolute upper-left Y:/ {y = $4}
    /^ *Width:/ {w = $2} /^ *Height:/ {h = $2}
    END {print x, y, w, h}'
}

# screen_size: "width height" of the X screen.
screen_size() {
  xwininfo -root | awk '/^ *Width:/ {w = $2} /^ *Height:/ {h = $2} END {print w, h}'
}

# frame_gap_difference window: "dx dy", the screen's room left of the window's frame less the
# room right of it, and above it less below it; 0 for a frame exactly centred, -1 or 1 when an
# odd pixel cannot be shared.
frame_gap_difference() {
  local fx fy fw fh sw sh
  read -r fx fy fw fh <<<"$(frame_geometry "$1")" || return 1
  read -r sw sh <<<"$(screen_size)"
  echo "$((fx - (sw - fx - fw))) $((fy - (sh - fy - fh)))"
}

# within_one dx dy: both are -1, 0 or 1.
within_one() {
  [ "$1" -ge -1 ] && [ "$1" -le 1 ] && [ "$2" -ge -1 ] && [ "$2" -le 1 ]
}

# Asks the window manager to close the window and expects the program to end with status 0.
close_and_expect_success() {
  wmctrl -c "$title" || fail "wmctrl could not ask the window to close"
  for _ in $(seq 1 200); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$app_pid" 2>/dev/null; then
    show_logs
    fail "the program is still running 20 s after its window was closed"
  fi
  local status=0
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq 0 ] || { show_logs; fail "the program ended with status $status"; }
}
