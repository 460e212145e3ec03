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

source "$(dirname "$0")/x_session.sh"
require_tools Xvfb openbox xdotool wmctrl import cmp
target="$work/generated files" # a blank in the name, typed like the rest
start_x_session
start_program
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

close_and_expect_success
echo "PASS: three files made through the window, screenshot saved, the program ended with status 0"
