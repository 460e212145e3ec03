# Where the X server shows a window and its frame, for the tests that run the window on an X
# server of their own (x_session.sh sources it; Qt tests run its functions through bash).
# Needs xwininfo.

# frame_geometry window: "x y width height" of the window as the window manager shows it, title
# bar and borders included: the top-level window under the root that holds it.
frame_geometry() {
  local id="$1" root parent
  root="$(xwininfo -root | awk '/Window id:/ {print $4}')"
  while :; do
    parent="$(xwininfo -tree -id "$id" | awk '/Parent window id:/ {print $4}')"
    [ -n "$parent" ] || return 1
    [ "$((parent))" -eq "$((root))" ] && break
    id="$parent"
  done
  xwininfo -id "$id" | awk '
    /Absolute upper-left X:/ {x = $4} /Absolute upper-left Y:/ {y = $4}
    /^ *Width:/ {w = $2} /^ *Height:/ {h = $2}
    END {print x, y, w, h}'
}

# client_geometry window: "x y width height" of the window's own (client) area on the screen.
client_geometry() {
  xwininfo -id "$1" | awk '
    /Absolute upper-left X:/ {x = $4} /Absolute upper-left Y:/ {y = $4}
    /^ *Width:/ {w = $2} /^ *Height:/ {h = $2}
    END {print x, y, w, h}'
}

# screen_size: "width height" of the X screen.
screen_size() {
  xwininfo -root | awk '/^ *Width:/ {w = $2} /^ *Height:/ {h = $2} END {print w, h}'
}

# frame_gap_difference window: "dx dy", the screen's room left of the window's frame less the
# room right of it, and above it less below it; 0 for a frame exactly centred, -1 or 1 when an
# odd pixel cannot be shared.
frame_gap_difference() {
  local fx fy fw fh sw sh
  read -r fx fy fw fh <<<"$(frame_geometry "$1")" || return 1
  read -r sw sh <<<"$(screen_size)"
  echo "$((fx - (sw - fx - fw))) $((fy - (sh - fy - fh)))"
}

# within_one dx dy: both are -1, 0 or 1.
within_one() {
  [ "$1" -ge -1 ] && [ "$1" -le 1 ] && [ "$2" -ge -1 ] && [ "$2" -le 1 ]
}
