#!/usr/bin/env bash
# Starts the built program on an X server of its own with a small window manager, waits for its
# window, checks the window's client size and that the whole window, the window manager's title
# bar and borders included, is centred on the screen, saves a screenshot, closes the window as a
# user would and expects the program to end with status 0.
#
# Usage: real_window_test.sh <path of plenwick> <folder for the screenshot>
# Exit status 77 (skipped) when the X tools are not installed.
set -u

program="${1:?the program to start}"
out_dir="${2:?the folder for the screenshot}"
title="Plenwick v1.0.2 - Orsyne"
want_width=465
want_height=657

source "$(dirname "$0")/x_session.sh"
require_tools Xvfb openbox xdotool xwininfo wmctrl import
start_x_session
start_program

info="$(xwininfo -id "$window")"
width="$(awk '/^ *Width:/ {print $2}' <<<"$info")"
height="$(awk '/^ *Height:/ {print $2}' <<<"$info")"
echo "window $window: client area ${width} x ${height}"
[ "$width" = "$want_width" ] && [ "$height" = "$want_height" ] ||
  fail "client area ${width} x ${height}, expected ${want_width} x ${want_height}"

# The frame, as the window manager drew it: centred on the screen. A window manager frames a
# window only once it is shown, so the program may still be placing it.
read -r sw sh <<<"$(screen_size)"
gaps=""
for _ in $(seq 1 100); do
  gaps="$(frame_gap_difference "$window")"
  within_one $gaps && break
  sleep 0.1
done
read -r fx fy fw fh <<<"$(frame_geometry "$window")"
read -r cx cy _ _ <<<"$(client_geometry "$window")"
echo "screen ${sw} x ${sh}; frame ${fw} x ${fh} at ${fx},${fy}; client area at ${cx},${cy}"
[ "$fh" -gt "$height" ] && [ "$cy" -gt "$fy" ] || fail "the window manager gave the window no title bar"
within_one $gaps || fail "the frame is not centred on the screen: room left less right, above less below: $gaps"

sleep 0.5 # let the window finish painting
import -window root "$out_dir/window-startup.png" || fail "could not save the screenshot"
echo "screenshot: $out_dir/window-startup.png"

close_and_expect_success
echo "PASS: the window opened at ${width} x ${height}, centred with its frame, and the program ended with status 0"
