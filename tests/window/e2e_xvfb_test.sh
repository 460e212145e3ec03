#!/usr/bin/env bash
# A whole job through the real program on an X server of its own, as a user runs it: a window
# manager, real mouse clicks and typed keys (xdotool). The folder and a count of 3 are typed into
# the window, "Start!" is clicked, the three files are awaited and checked, a screenshot showing
# the three rows is saved, the window is closed and the program must end with status 0.
#
# Usage: e2e_xvfb_test.sh <path of plenwick> <folder for the screenshot>
# Exit status 77 (skipped) when the X tools are not installed.
set -u

program="${1:?the program to start}"
out_dir="${2:?the folder for the screenshot}"
title="Plenwick v1.0.2 - Orsyne"
screenshot="$out_dir/e2e-three-rows.png"
file_size=1048576 # the window's default: 1 MegaBytes of zero bytes per file

skip() {
  echo "SKIP: $*"
  exit 77
}
fail() {
  echo "FAIL: $*"
  exit 1
}

for tool in Xvfb openbox xdotool wmctrl import cmp; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/install-deps.sh installs it)"
done
[ -x "$program" ] || fail "no program at $program"
mkdir -p "$out_dir"

work="$(mktemp -d)"
target="$work/generated files" # a blank in the name, typed like the rest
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

show_logs() {
  for log in "$work"/*.log; do
    [ -s "$log" ] && { echo "--- $log"; tail -n 40 "$log"; }
  done
}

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
wmctrl -m >/dev/null 2>&1 || { show_logs; fail "the window manager did not start"; }

export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
"$program" </dev/null >"$work/program.log" 2>&1 &
app_pid=$!

window=""
for _ in $(seq 1 300); do
  window="$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n1)"
  [ -n "$window" ] && break
  kill -0 "$app_pid" 2>/dev/null || { show_logs; fail "the program ended before its window appeared"; }
  sleep 0.1
done
[ -n "$window" ] || { show_logs; fail "no window titled \"$title\" appeared"; }
echo "window $window"
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || xdotool windowfocus --sync "$window"

# Positions within the window's client area, from the layout: the middle of each control.
click_at() { # x y
  xdotool mousemove --sync --window "$window" "$1" "$2" click 1
}
type_over() { # x y text: click into the edit, select all its text, type the new one
  click_at "$1" "$2"
  xdotool key --window "$window" --clearmodifiers ctrl+a
  xdotool type --window "$window" --delay 15 -- "$3"
}

type_over 200 52 "$target" # Edit1: GroupBox1 (24, 16) + (16, 26), 320 x 21
type_over 228 120 3        # Edit2: GroupBox2 (24, 87) + (168, 23), 73 x 21
click_at 77 507            # Button2: GroupBox4 (24, 471) + (16, 24), 75 x 25

files_done() {
  local i
  for i in 0 1 2; do
    [ "$(stat -c %s "$target/File$i.txt" 2>/dev/null)" = "$file_size" ] || return 1
  done
}
for _ in $(seq 1 600); do
  files_done && break
  kill -0 "$app_pid" 2>/dev/null || { show_logs; fail "the program ended during the job"; }
  sleep 0.1
done
files_done || { ls -la "$target" 2>&1; show_logs; fail "the three files did not appear in $target"; }
for i in 0 1 2; do
  cmp -s -n "$file_size" "$target/File$i.txt" /dev/zero || fail "File$i.txt does not hold zero bytes"
done
[ "$(find "$target" -type f | wc -l)" -eq 3 ] || fail "more than three files in $target"
echo "three files of $file_size zero bytes in $target"

# The last row's status is set right after its file is closed; give the list a moment to paint.
sleep 1
import -window "$window" "$screenshot" || fail "could not save the screenshot"
echo "screenshot: $screenshot"

wmctrl -c "$title" || fail "wmctrl could not ask the window to close"
for _ in $(seq 1 200); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then
  show_logs
  fail "the program is still running 20 s after its window was closed"
fi
wait "$app_pid"
status=$?
app_pid=""
[ "$status" -eq 0 ] || { show_logs; fail "the program ended with status $status"; }
echo "PASS: three files made through the window, screenshot saved, the program ended with status 0"
