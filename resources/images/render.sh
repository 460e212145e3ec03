#!/usr/bin/env bash
# Renders the committed PNG pictures (and the Windows icon) from the hand-written SVG sources here.
# Needs rsvg-convert (Debian package librsvg2-bin) and, for the .ico, ImageMagick's convert
# (package imagemagick). The build does not run this: the PNGs and the .ico are committed, so
# only someone changing a picture needs these tools.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"

for tool in rsvg-convert convert; do
  if ! command -v "$tool" >/dev/null; then
    echo "render.sh: $tool is missing (rsvg-convert: librsvg2-bin, convert: imagemagick)" >&2
    exit 1
  fi
done

render() { # svg size out
  rsvg-convert --width "$2" --height "$2" --format png --output "$3" "$1"
}

# The window icon: drawn for 16 x 16 pixels; also the 16-pixel desktop icon.
render window-icon.svg 16 window-icon.png
cp window-icon.png plenwick-16.png

# The five step markers.
for n in 1 2 3 4 5; do
  render "numeral-$n.svg" 32 "numeral-$n.png"
done

# The program icon at the desktop sizes.
for size in 32 48 64 128 256; do
  render plenwick.svg "$size" "plenwick-$size.png"
done

# The Windows program icon: one 256 x 256 image, 32-bit colour with alpha.
convert plenwick-256.png -define icon:auto-resize=256 ../windows/plenwick.ico
