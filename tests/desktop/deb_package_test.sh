#!/usr/bin/env bash
# Builds the Debian package with CPack and checks it as Debian would: lintian must report no
# error and no warning (and, for a build with the hardening flags, none of its hardening remarks).
# Then unpacks it into a scratch root and checks what is there: the manual pages (plenwick-cli's
# naming every option of the installed program's --help), the completions, the icons, the
# changelog of this version, the desktop entry; the installed plenwick-cli must make a file, and
# the program must start on the offscreen platform and keep running (until killed) on the
# system's Qt.
# Usage: deb_package_test.sh <cpack> <build dir> <version> <hardened: ON or OFF>
set -euo pipefail
cpack=$1
build=$2
version=$3
hardened=$4
here=$(cd "$(dirname "$0")" && pwd)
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
# The window cannot open without a platform plugin, which the Qt libraries only recommend.
qpa='(^|[ ,])qt6-qpa-plugins($|[ ,(])'
[[ $(field Depends) =~ $qpa ]] ||
  fail "Depends does not name qt6-qpa-plugins: \"$(field Depends)\""
# libcrypto is loaded when SHA-256 is first asked for, so no link names it.
ssl='(^|[ ,|])libssl3(t64)?($|[ ,(|])'
[[ $(field Depends) =~ $ssl ]] || fail "Depends does not name libssl3: \"$(field Depends)\""
# The description names both programs.
description=$(field Description)
grep -qE '(^|[^-[:alnum:]])plenwick([^-[:alnum:]]|$)' <<<"$description" ||
  fail "the description does not name plenwick: $description"
grep -qE '(^|[^-[:alnum:]])plenwick-cli([^-[:alnum:]]|$)' <<<"$description" ||
  fail "the description does not name plenwick-cli: $description"

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for path in ./usr/bin/plenwick ./usr/bin/plenwick-cli \
  ./usr/share/applications/org.plenwick.Plenwick.desktop \
  ./usr/share/metainfo/org.plenwick.Plenwick.metainfo.xml \
  ./usr/share/doc/plenwick/copyright ./usr/share/doc/plenwick/changelog.gz \
  ./usr/share/man/man1/plenwick.1.gz ./usr/share/man/man1/plenwick-cli.1.gz \
  ./usr/share/bash-completion/completions/plenwick-cli \
  ./usr/share/zsh/vendor-completions/_plenwick-cli \
  ./usr/share/icons/hicolor/scalable/apps/org.plenwick.Plenwick.svg \
  ./usr/share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/org.plenwick.Plenwick.png; do
  grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done

# lintian: errors and warnings always fail; infos (shown with -I) only the hardening ones, and
# only for a build with the hardening flags. hardening-no-fortify-functions stays an info: it
# also appears for a fortified program whose only fortifiable call takes a buffer whose size is
# known only at run time (plenwick-cli's getcwd).
lint_status=pass
if command -v lintian >/dev/null; then
  lintian --fail-on none --tag-display-limit 0 -I "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log"; fail "lintian could not check the package"; }
  sed -i '/running with root privileges is not recommended/d' "$work/lintian.log"
  [ -s "$work/lintian.log" ] && { echo "lintian:"; cat "$work/lintian.log"; }
  if grep -qE '^[EW]: ' "$work/lintian.log"; then
    fail "lintian reports the errors or warnings above"
  fi
  if [ "$hardened" = ON ] && grep -E '^.: [^ ]+: hardening-' "$work/lintian.log" |
    grep -v ' hardening-no-fortify-functions '; then
    fail "the package was built with the hardening flags, yet lintian finds the above"
  fi
else
  lint_status="lintian is missing (package lintian)"
fi

root=$work/root
dpkg-deb -x "$deb" "$root"
program=$root/usr/bin/plenwick
cli=$root/usr/bin/plenwick-cli
[ -x "$program" ] || fail "the unpacked program is not executable"
[ -x "$cli" ] || fail "the unpacked plenwick-cli is not executable"

# They must take their libraries from the system, not from the build folder.
if command -v readelf >/dev/null; then
  for binary in "$program" "$cli"; do
    runpath=$(readelf -d "$binary" | grep -E 'RPATH|RUNPATH' || true)
    [ -z "$runpath" ] || [[ $runpath != *"$build"* ]] || fail "$binary looks into the build folder: $runpath"
  done
fi

# The installed plenwick-cli, run as it is (LD_LIBRARY_PATH as the caller has it), makes a file
# and its SHA-256 manifest (through the libcrypto it loads then).
made=$work/made
if ! "$cli" --count 1 --size 3 --unit B --content letter:Z --manifest "$work/made.sha256" "$made" \
  </dev/null >"$work/cli.log" 2>&1; then
  cat "$work/cli.log"
  fail "the installed plenwick-cli could not make a file"
fi
[ "$(ls -A "$made")" = File0.txt ] || fail "the installed plenwick-cli made \"$(ls -A "$made")\", not File0.txt"
[ "$(cat "$made/File0.txt")" = ZZZ ] || fail "File0.txt holds \"$(cat "$made/File0.txt")\", not ZZZ"
(cd "$made" && sha256sum --quiet -c "$work/made.sha256") ||
  fail "sha256sum does not accept the manifest of the installed plenwick-cli: $(cat "$work/made.sha256")"

# The changelog's latest entry is this version.
if command -v dpkg-parsechangelog >/dev/null; then
  zcat "$root/usr/share/doc/plenwick/changelog.gz" >"$work/changelog"
  latest=$(dpkg-parsechangelog -l "$work/changelog" -S Version) || fail "the changelog cannot be read"
  [ "$latest" = "$version" ] || fail "the changelog's latest entry is $latest, not $version"
fi

# The manual pages carry the version; plenwick-cli's names every option of the installed
# program's --help (the lines that begin with an option's names, then two blanks or more).
man_dir=$root/usr/share/man/man1
for page in plenwick plenwick-cli; do
  zcat "$man_dir/$page.1.gz" >"$work/$page.1" || fail "$page.1.gz is not gzipped"
  grep -qiE "^\.TH \"?$page\"? \"?1\"? .*$version" "$work/$page.1" ||
    fail "the manual page $page(1) has no title line of section 1 with version $version"
done
options=$("$cli" --help |
  sed -nE 's/^ +(-[[:alnum:]], )?(--[[:alnum:]][[:alnum:]-]*)( [[:upper:]][^ ]*)?(  .*|$)/\2/p')
[ -n "$options" ] || fail "no option found in the installed plenwick-cli --help"
for option in $options; do
  grep -qF -- "${option//-/\\-}" "$work/plenwick-cli.1" || fail "the manual page plenwick-cli(1) lacks $option"
done

# The completions are found where the package puts them: bash-completion loads the bash one by
# the program's name; zsh's compinit takes the zsh one for the command its first line names.
bash -n "$root/usr/share/bash-completion/completions/plenwick-cli" || fail "the bash completion does not parse"
loader=/usr/share/bash-completion/bash_completion
if [ -f "$loader" ]; then
  HOME=$work BASH_COMPLETION_USER_DIR=$work/none XDG_DATA_HOME=$work/none \
    XDG_DATA_DIRS=$root/usr/share bash -c '
      source "$1"
      __load_completion plenwick-cli && complete -p plenwick-cli' bash "$loader" >/dev/null ||
    fail "bash-completion does not load the installed completion of plenwick-cli"
fi
[ "$(head -n 1 "$root/usr/share/zsh/vendor-completions/_plenwick-cli")" = "#compdef plenwick-cli" ] ||
  fail "the zsh completion does not begin with #compdef plenwick-cli"
if command -v zsh >/dev/null; then
  zsh -n "$root/usr/share/zsh/vendor-completions/_plenwick-cli" || fail "the zsh completion does not parse"
fi

# The desktop entry, with its program and icons, as installed.
status=0
bash "$here/desktop_entry_test.sh" "$here/../../resources/desktop/org.plenwick.Plenwick.desktop" "$root" ||
  status=$?
[ $status -eq 0 ] || [ $status -eq 77 ] || fail "the installed desktop entry"

# The AppStream metadata provides exactly the programs the package installs, and the installed
# tree passes appstreamcli without a warning.
metainfo=$root/usr/share/metainfo/org.plenwick.Plenwick.metainfo.xml
provided=$(sed -n 's|.*<binary>\(.*\)</binary>.*|\1|p' "$metainfo" | sort | xargs)
installed=$(find "$root/usr/bin" -type f -printf '%f\n' | sort | xargs)
[ "$provided" = "$installed" ] || fail "the metadata provides \"$provided\"; the package installs \"$installed\""
if command -v appstreamcli >/dev/null; then
  report=$(appstreamcli validate-tree --no-net --no-color "$root" 2>&1) || fail "appstreamcli validate-tree: $report"
  if grep -E '^ *[EW]: ' <<<"$report"; then
    fail "appstreamcli validate-tree has the remarks above"
  fi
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
echo "$(basename "$deb"): installed program ran on the offscreen platform; plenwick-cli made a file"
[ "$lint_status" = pass ] || skip "all else passed, but $lint_status"
echo "lintian: no error, no warning"
