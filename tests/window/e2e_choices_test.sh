#!/usr/bin/env bash
# The choices of the real program on an X server of its own with a window manager, clicked and
# keyed as a user does (xdotool): "ASCII value:" is chosen, then "Random size between" and the
# Down key on it (the last size choice: the focus and the choice stay there, the content choice
# below is not touched), then "4 files starting at" is double-clicked (the second click lands on
# the checked choice), its start and step typed and "KiloBytes" picked with the Up key. "Start!" must make four files of 1, 3, 5
# and 7 KiB of the letter A. A screenshot of the window is saved.
#
# Usage: e2e_choices_test.sh <path of plenwick> <folder for the screenshot>
# with PLENWICK_CAPTION, the window's caption, in the environment (the CMake test sets it).
# Exit status 77 (skipped) when the X tools are not installed.
set -u

program="${1:?the program to start}"
out_dir="${2:?the folder for the screenshot}"
title="${PLENWICK_CAPTION:?the caption of the window, as CMake sets it (PLENWICK_CAPTION)}"
screenshot="$out_dir/e2e-choices.png"

source "$(dirname "$0")/x_session.sh"
require_tools Xvfb openbox xdotool xwininfo wmctrl import
target="$work/choices"
start_x_session
start_program
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || xdotool windowfocus --sync "$window"

# Positions within the window's client area, from the layout: edits at their middle, choices at
# their circle.
click_at() { # x y [clicks]
  xdotool mousemove --sync --window "$window" "$1" "$2" click --repeat "${3:-1}" --delay 80 1
}
type_over() { # x y text: click into the edit, select all its text, type the new one
  click_at "$1" "$2"
  xdotool key --window "$window" --clearmodifiers ctrl+a
  xdotool type --window "$window" --delay 15 -- "$3"
}

type_over 200 52 "$target/" # Edit1: GroupBox1 (24, 16) + (16, 26), 320 x 21
type_over 228 120 4         # Edit2: GroupBox2 (24, 87) + (168, 23), 73 x 21
click_at 307 277            # "ASCII value:": GroupBox3 (24, 152) + Panel1 (16, 115) + (261, 2)
click_at 46 238             # "Random size between": GroupBox3 + (16, 78)
xdotool key Down
click_at 46 211 2   # "4 files starting at", double-clicked: GroupBox3 + (16, 51)
type_over 220 211 1 # Edit4: GroupBox3 + (168, 49), 57 x 21
type_over 298 211 2 # Edit5: GroupBox3 + (246, 49)
xdotool key Tab Up  # ComboBox2: from "MegaBytes" to "KiloBytes"
sleep 0.3
import -window "$window" "$screenshot" || fail "could not save the screenshot"
echo "screenshot: $screenshot"
click_at 77 507 # Button2: GroupBox4 (24, 471) + (16, 24), 75 x 25

sizes=(1024 3072 5120 7168)
files_done() {
  local i
  for i in 0 1 2 3; do
    [ "$(stat -c %s "$target/File$i.txt" 2>/dev/null)" = "${sizes[$i]}" ] || return 1
  done
}
wait_while_running 300 files_done || { ls -la "$target" 2>&1; show_logs; fail "four files of 1, 3, 5 and 7 KiB did not appear"; }
for i in 0 1 2 3; do
  [ "$(tr -d A <"$target/File$i.txt" | wc -c)" -eq 0 ] || fail "File$i.txt holds other bytes than A"
done
[ "$(find "$target" -type f | wc -l)" -eq 4 ] || fail "more than four files in $target"
echo "four files of 1, 3, 5 and 7 KiB of the letter A in $target"

close_and_expect_success
echo "PASS: the choices stayed as clicked, and the job made the growing sizes of the letter A"
