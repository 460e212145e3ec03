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

source "$(dirname "${BASH_SOURCE[0]}")/x_geometry.sh"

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

# Qt programs started from now on use the X server.
use_x_for_qt() {
  export QT_QPA_PLATFORM=xcb
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -m 700 -p "$XDG_RUNTIME_DIR"
}

# Starts the program and waits until its window titled $title is shown; sets `window`.
start_program() {
  use_x_for_qt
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

# wait_while_running tenths command...: runs the command every tenth of a second until it
# succeeds, at most `tenths` times; fails the test when the program ends meanwhile. Its status is
# the command's last.
wait_while_running() {
  local tenths="$1"
  shift
  for _ in $(seq 1 "$tenths"); do
    "$@" && return 0
    kill -0 "$app_pid" 2>/dev/null || { show_logs; fail "the program ended during the job"; }
    sleep 0.1
  done
  "$@"
}
