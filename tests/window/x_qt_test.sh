#!/usr/bin/env bash
# Runs a Qt Test program of the window on an X server of its own with a small window manager, as
# a user's desktop runs the window: real window-manager frames, focus and modal boxes. The program
# finds the X tools' helpers through PLENWICK_X_GEOMETRY and saves its screenshots in the given
# folder (PLENWICK_SCREENSHOT_DIR).
#
# Usage: x_qt_test.sh <Qt Test program> <folder for screenshots> [arguments of the program]
# Exit status 77 (skipped) when the X tools are not installed.
set -u

program="${1:?the Qt Test program to run}"
out_dir="${2:?the folder for the screenshots}"
shift 2

source "$(dirname "$0")/x_session.sh"
require_tools Xvfb openbox xdotool xwininfo
start_x_session
use_x_for_qt
export PLENWICK_X_GEOMETRY
PLENWICK_X_GEOMETRY="$(cd "$(dirname "$0")" && pwd)/x_geometry.sh"
export PLENWICK_SCREENSHOT_DIR="$out_dir"

status=0
"$program" "$@" || status=$?
[ "$status" -eq 0 ] || show_logs
exit "$status"
