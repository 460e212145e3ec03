#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need, only those missing.
# Run as root (or with sudo available). Safe to run again: it does nothing when all are present.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkgconf
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libssl-dev libxxhash-dev liburing-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # the FUSE file system the fault tests mount, which fails chosen closes and syncs
  libfuse3-dev fuse3
  # the system calls a run makes, watched by the tests of its back ends
  strace
  # fuzzing and sanitizer runtimes, formatting and static checks
  clang libclang-rt-14-dev clang-format clang-tidy
  # window tests on a real X server
  xvfb xdotool x11-utils wmctrl openbox imagemagick
  # desktop integration checks
  desktop-file-utils appstream file dpkg-dev fakeroot
  # the package: its manual pages, its check, and the shells its completions are tried in
  help2man scdoc lintian bash-completion zsh
  # the manual page read back by its test
  groff-base
  # Windows sources and resources: compile checks with the MinGW-w64 cross tools
  binutils-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix
  # benchmarks
  hyperfine fio time
  # the tools whose formats the manifests follow, to check them
  xxhash zstd
  # the JSON Schema check of every line --json writes
  python3 python3-jsonschema
  # plenwick-cli spread over the processes of an MPI launch (the mpi preset)
  libopenmpi-dev openmpi-bin
  # the test hosts the mpi tests run it over: network namespaces, a bridge, veth pairs
  iproute2 util-linux hostname
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
