#!/usr/bin/env bash
# Builds the Debian package with CPack, unpacks it into a scratch root and starts the program
# from there on the offscreen platform: it must keep running (until killed) on the system's Qt.
# Usage: deb_package_test.sh <cpack> <build dir> <version>
set -euo pipefail
cpack=$1
build=$2
version=$3
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

for tool in dpkg-deb timeout; do
  command -v "$tool" >/dev/null || skip "$tool is missing"
done
[ -x "$cpack" ] || skip "cpack is missing"
[ -f "$build/CPackConfig.cmake" ] || fail "$build has no CPackConfig.cmake"

work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The package, written outside the build folder so that runs side by side do not meet.
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  fail "cpack could not build the package"
fi
shopt -s nullglob
debs=("$work"/out/plenwick_"$version"_*.deb)
[ ${#debs[@]} -eq 1 ] || { ls -l "$work/out"; fail "no single plenwick_${version}_<arch>.deb"; }
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = plenwick ] || fail "package name is \"$(field Package)\""
[ "$(field Version)" = "$version" ] || fail "package version is \"$(field Version)\""
[ -n "$(field Maintainer)" ] || fail "no maintainer"
[[ $(field Depends) == *libqt6widgets6* ]] || fail "Depends does not name the Qt widgets: \"$(field Depends)\""

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for path in ./usr/bin/plenwick \
  ./usr/share/applications/org.plenwick.Plenwick.desktop \
  ./usr/share/metainfo/org.plenwick.Plenwick.metainfo.xml \
  ./usr/share/doc/plenwick/copyright \
  ./usr/share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/org.plenwick.Plenwick.png; do
  grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
program=$root/usr/bin/plenwick
[ -x "$program" ] || fail "the unpacked program is not executable"

# It must take its libraries from the system, not from the build folder.
if command -v readelf >/dev/null; then
  runpath=$(readelf -d "$program" | grep -E 'RPATH|RUNPATH' || true)
  [ -z "$runpath" ] || [[ $runpath != *"$build"* ]] || fail "the program looks into the build folder: $runpath"
fi

# Started as a desktop session would: no terminal input, offscreen, nothing from the build tree.
runtime=$work/runtime
mkdir -m 700 "$runtime"
env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$runtime" HOME="$work" \
  timeout --signal=KILL 60 "$program" </dev/null >"$work/run.log" 2>&1 &
pid=$!
sleep 2
if ! kill -0 "$pid" 2>/dev/null; then
  status=0
  wait "$pid" || status=$?
  cat "$work/run.log"
  fail "the installed program ended by itself within 2 s (status $status)"
fi
kill -TERM "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
pid=

if grep -iE 'fatal|error while loading|not found|could not|cannot|abort|segmentation' "$work/run.log"; then
  fail "the installed program reported the error above"
fi
echo "$(basename "$deb"): installed program ran on the offscreen platform"
