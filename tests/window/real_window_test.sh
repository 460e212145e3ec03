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

sleep 0.5 # let the window finish painting
import -window root "$out_dir/window-startup.png" || fail "could not save the screenshot"
echo "screenshot: $out_dir/window-startup.png"

close_and_expect_success
echo "PASS: the window opened at ${width} x ${height} and the program ended with status 0"
