#!/usr/bin/env bash
# Saves the screenshot the AppStream metadata shows (main-window.png here): the real window on an
# X server of its own, with the window manager's frame, after a job of eight growing files named
# by their size. Uses the X session of the window tests (tests/window/x_session.sh), so it needs
# what they need: Xvfb, openbox, xdotool, x11-utils, wmctrl and imagemagick. The build does not
# run this: the PNG is committed, so only someone changing the window needs to run it again.
#
# Usage: take.sh <path of the built plenwick> [<output png>]
# with PLENWICK_CAPTION, the window's caption, in the environment: the build's target
# plenwick_screenshot runs it so (cmake --build --preset default --target plenwick_screenshot).
set -u

program="${1:?the built plenwick to start}"
here=$(cd "$(dirname "$0")" && pwd)
output="${2:-$here/main-window.png}"
out_dir=$(dirname "$output")
title="${PLENWICK_CAPTION:?the caption of the window, as CMake sets it (PLENWICK_CAPTION)}"

source "$here/../../tests/window/x_session.sh"
require_tools Xvfb openbox xdotool xwininfo wmctrl import convert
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

target=$(mktemp -d /tmp/plenwick.XXXXXX)
count=8
type_over 200 52 "$target/" # Edit1: the target folder
type_over 228 120 "$count"  # Edit2: the number of files
click_at 48 211             # RadioButton2: growing sizes
type_over 220 211 1         # Edit4: the first size
type_over 298 211 2         # Edit5: the step
click_at 175 417            # RadioButton6: the file size appended to the name
click_at 77 507             # Button2: Start!

for _ in $(seq 1 600); do
  [ "$(find "$target" -type f | wc -l)" -eq "$count" ] && [ "$(du -sm "$target" | cut -f1)" -ge 64 ] && break
  kill -0 "$app_pid" 2>/dev/null || { show_logs; rm -rf "$target"; fail "the program ended during the job"; }
  sleep 0.1
done
sleep 1 # the last row's status and the button's caption
rm -rf "$target"

read -r fx fy fw fh <<<"$(frame_geometry "$window")"
import -window root -crop "${fw}x${fh}+${fx}+${fy}" +repage "$output" || fail "could not save the screenshot"
close_and_expect_success
echo "screenshot of ${fw} x ${fh}: $output"
