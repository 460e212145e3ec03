#!/usr/bin/env bash
# Jobs through the real program on an X server of its own, as a user runs them: a window manager,
# real mouse clicks and typed keys (xdotool).
# 1. A file larger than all the free space of its drive: the program's real warning box must open,
#    modal, with the keyboard focus and centred on the screen (the window having been moved to a
#    corner); the Enter key closes it; no file is made.
# 2. Then the folder and a count of 3 are typed into the window and "Start!" is clicked again: the
#    three files are awaited and checked (so the earlier job ended with the button ready to
#    start), a screenshot showing the rows is saved, the window is closed and the program must
#    end with status 0.
# The caption is read from the X server. The rows themselves are read by the Qt test on X
# (x_job_window_test.cpp); here the screenshots show them.
#
# Usage: e2e_xvfb_test.sh <path of plenwick> <folder for the screenshots>
# with PLENWICK_CAPTION, the window's caption, in the environment (the CMake test sets it).
# Exit status 77 (skipped) when the X tools are not installed.
set -u

program="${1:?the program to start}"
out_dir="${2:?the folder for the screenshot}"
title="${PLENWICK_CAPTION:?the caption of the window, as CMake sets it (PLENWICK_CAPTION)}"
screenshot="$out_dir/e2e-three-rows.png"
box_screenshot="$out_dir/e2e-disk-full-box.png"
file_size=1048576 # the window's default: 1 MegaBytes of zero bytes per file

source "$(dirname "$0")/x_session.sh"
require_tools Xvfb openbox xdotool xwininfo xprop wmctrl import cmp df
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

caption="$(xdotool getwindowname "$window")"
[ "$caption" = "$title" ] || fail "the window's caption is \"$caption\""

# 1. The disk-full box, answered with the Enter key.
full="$work/full"
mkdir -p "$full"
free_mb=$(($(df --output=avail -B 1M "$full" | tail -n 1)))
too_big=$((free_mb + 1048576)) # 1 TiB more than the drive has free
xdotool windowmove --sync "$window" 0 0 >/dev/null 2>&1 || xdotool windowmove "$window" 0 0
type_over 200 52 "$full/"      # Edit1: GroupBox1 (24, 16) + (16, 26), 320 x 21
type_over 220 184 "$too_big"   # Edit3: GroupBox3 (24, 152) + (168, 22), 57 x 21
click_at 77 507                # Button2: GroupBox4 (24, 471) + (16, 24), 75 x 25

box=""
for _ in $(seq 1 300); do
  box="$(xdotool search --onlyvisible --name '^Warning$' 2>/dev/null | head -n1)"
  [ -n "$box" ] && [ "$(xdotool getwindowfocus 2>/dev/null)" = "$box" ] && break
  # The file does not fit: were it made at all, the job is stopped at once.
  [ -z "$(ls -A "$full")" ] || { kill "$app_pid"; fail "the job made a file that does not fit"; }
  kill -0 "$app_pid" 2>/dev/null || { show_logs; fail "the program ended during the job"; }
  sleep 0.1
done
[ -n "$box" ] || { show_logs; fail "no warning box opened"; }
[ "$(xdotool getwindowfocus)" = "$box" ] || fail "the warning box does not have the keyboard focus"
xprop -id "$box" WM_TRANSIENT_FOR | grep -qi "$(printf '0x%x' "$window")" ||
  fail "the warning box does not belong to the window: $(xprop -id "$box" WM_TRANSIENT_FOR)"
xprop -id "$box" _NET_WM_STATE | grep -q _NET_WM_STATE_MODAL || fail "the warning box is not modal"
gaps=""
for _ in $(seq 1 50); do
  gaps="$(frame_gap_difference "$box")"
  within_one $gaps && break
  sleep 0.1
done
within_one $gaps || fail "the warning box is not centred on the screen: $(frame_geometry "$box") ($gaps)"
read -r wx wy ww wh <<<"$(frame_geometry "$window")"
[ $((wx + ww / 2)) -lt 400 ] || fail "the window did not move to the corner: $wx $wy $ww $wh"
sleep 0.5 # let the rows paint
import -window root "$box_screenshot" || fail "could not save the screenshot"
echo "screenshot: $box_screenshot"

xdotool key Return
for _ in $(seq 1 100); do
  xwininfo -id "$box" >/dev/null 2>&1 || break
  xwininfo -id "$box" | grep -q "IsViewable" || break
  sleep 0.1
done
xwininfo -id "$box" 2>/dev/null | grep -q "IsViewable" && fail "the Enter key did not close the warning box"
[ -z "$(ls -A "$full")" ] || fail "a file was made for the job that did not fit: $(ls -A "$full")"
echo "disk-full box shown, centred and closed with the Enter key; no file made"

# 2. A job of three files: it starts, so the job before has ended.
type_over 220 184 1        # Edit3
type_over 200 52 "$target" # Edit1
type_over 228 120 3        # Edit2: GroupBox2 (24, 87) + (168, 23), 73 x 21
click_at 77 507            # Button2

files_done() {
  local i
  for i in 0 1 2; do
    [ "$(stat -c %s "$target/File$i.txt" 2>/dev/null)" = "$file_size" ] || return 1
  done
}
wait_while_running 600 files_done || { ls -la "$target" 2>&1; show_logs; fail "the three files did not appear in $target"; }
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
echo "PASS: disk-full box answered by Enter, then three files made through the window; the program ended with status 0"
