#!/usr/bin/env bash
# Starts the built program on an X server of its own with a small window manager, waits for its
# window, checks the window's client size and that the whole window, the window manager's title
# bar and borders included, is centred on the screen, saves a screenshot, closes the window as a
# user would and expects the program to end with status 0. With a scale factor (Qt's
# QT_SCALE_FACTOR) that makes the window taller than the screen, the frame is centred across and
# its title bar lies at the top of the screen, never above it.
#
# Usage: real_window_test.sh <path of plenwick> <folder for the screenshot> [scale factor]
# with PLENWICK_CAPTION, the window's caption, in the environment (the CMake test sets it).
# Exit status 77 (skipped) when the X tools are not installed.
set -u

program="${1:?the program to start}"
out_dir="${2:?the folder for the screenshot}"
scale="${3:-1}"
title="${PLENWICK_CAPTION:?the caption of the window, as CMake sets it (PLENWICK_CAPTION)}"
want_width=$((465 * scale))
want_height=$((657 * scale))
shot="$out_dir/window-startup.png"
if [ "$scale" != 1 ]; then
  export QT_SCALE_FACTOR="$scale"
  shot="$out_dir/window-startup-scale-$scale.png"
fi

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

# The frame, as the window manager drew it: centred on the screen, or, when it is taller than
# the screen, centred across with its top at the screen's top. A window manager frames a window
# only once it is shown, so the program may still be placing it. Scaled, the program places the
# window in its own pixels, each `scale` pixels of the screen wide: an odd one cannot be shared.
read -r sw sh <<<"$(screen_size)"
within_scale() {
  [ "${1#-}" -le "$scale" ] && [ "${2#-}" -le "$scale" ]
}
placed() {
  local dx dy fx fy fw fh
  read -r dx dy <<<"$(frame_gap_difference "$window")" || return 1
  read -r fx fy fw fh <<<"$(frame_geometry "$window")" || return 1
  if [ "$fh" -gt "$sh" ]; then
    [ "$fy" -eq 0 ] && within_scale "$dx" 0
  else
    within_scale "$dx" "$dy"
  fi
}
for _ in $(seq 1 100); do
  placed && break
  sleep 0.1
done
read -r fx fy fw fh <<<"$(frame_geometry "$window")"
read -r cx cy _ _ <<<"$(client_geometry "$window")"
echo "screen ${sw} x ${sh}; frame ${fw} x ${fh} at ${fx},${fy}; client area at ${cx},${cy}"
[ "$fh" -gt "$height" ] && [ "$cy" -gt "$fy" ] || fail "the window manager gave the window no title bar"
[ "$fy" -ge 0 ] || fail "the title bar begins above the screen, at y = $fy"
placed || fail "the frame is not placed as it should be: room left less right, above less below: $(frame_gap_difference "$window")"

sleep 0.5 # let the window finish painting
import -window root "$shot" || fail "could not save the screenshot"
echo "screenshot: $shot"

close_and_expect_success
echo "PASS: the window opened at ${width} x ${height} (scale $scale), placed with its frame, and the program ended with status 0"
