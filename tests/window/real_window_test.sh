#!/usr/bin/env bash
# Starts the built program on an X server of its own with a small window manager, waits for its
# window, checks the window's client size, saves a screenshot, closes the window as a user would
# and expects the program to end with status 0.
#
# Usage: real_window_test.sh <path of plenwick> <folder for the screenshot>
# Exit status 77 (skipped) when the X tools are not installed.
set -u

program="${1:?the program to start}"
out_dir="${2:?the folder for the screenshot}"
title="Plenwick v1.0.2 - Orsyne"
want_width=465
want_height=657

skip() {
  echo "SKIP: $*"
  exit 77
}
fail() {
  echo "FAIL: $*"
  exit 1
}

for tool in Xvfb openbox xdotool xwininfo wmctrl import; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/install-deps.sh installs it)"
done
[ -x "$program" ] || fail "no program at $program"
mkdir -p "$out_dir"

work="$(mktemp -d)"
xvfb_pid=""
wm_pid=""
app_pid=""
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

# The X server picks a free display itself and reports its number once it accepts clients.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset </dev/null >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log"; skip "Xvfb could not start here"; }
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
wmctrl -m >/dev/null 2>&1 || { cat "$work/openbox.log"; fail "the window manager did not start"; }

export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
"$program" </dev/null >"$work/program.log" 2>&1 &
app_pid=$!

window=""
for _ in $(seq 1 300); do
  window="$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n1)"
  [ -n "$window" ] && break
  kill -0 "$app_pid" 2>/dev/null || { cat "$work/program.log"; fail "the program ended before its window appeared"; }
  sleep 0.1
done
[ -n "$window" ] || { cat "$work/program.log"; fail "no window titled \"$title\" appeared"; }

info="$(xwininfo -id "$window")"
width="$(awk '/^ *Width:/ {print $2}' <<<"$info")"
height="$(awk '/^ *Height:/ {print $2}' <<<"$info")"
echo "window $window: client area ${width} x ${height}"
[ "$width" = "$want_width" ] && [ "$height" = "$want_height" ] ||
  fail "client area ${width} x ${height}, expected ${want_width} x ${want_height}"

sleep 0.5 # let the window finish painting
import -window root "$out_dir/window-startup.png" || fail "could not save the screenshot"
echo "screenshot: $out_dir/window-startup.png"

wmctrl -c "$title" || fail "wmctrl could not ask the window to close"
for _ in $(seq 1 200); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then
  cat "$work/program.log"
  fail "the program is still running 20 s after its window was closed"
fi
wait "$app_pid"
status=$?
app_pid=""
[ "$status" -eq 0 ] || { cat "$work/program.log"; fail "the program ended with status $status"; }
echo "PASS: the window opened at ${width} x ${height} and the program ended with status 0"
