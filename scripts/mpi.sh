#!/usr/bin/env bash
# Builds plenwick-cli with Open MPI (the mpi preset: the command line and its tests only), checks
# with clang-tidy the sources only this build compiles, and runs the command-line tests (ctest
# label "cli") and the tests that start it under mpirun (label "mpi"), on this host and over test
# hosts made of network namespaces (as root; skipped with the reason elsewhere). The launcher is
# told it may run as root, as the CI does. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/preset.sh
preset="$(ci_preset mpi)"
bash scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"${JOBS:-2}"
# The MPI code is compiled in this build only: clang-tidy reads it with its compile commands.
# Its MPI checker crashes (clang-tidy 14) on mpi_lines.cpp's requests, kept in a deque: that file
# is read without it.
clang-tidy -p "build/$preset" --quiet --warnings-as-errors='*' cli/cli_mpi.cpp cli/mpi_stops.cpp
clang-tidy -p "build/$preset" --quiet --warnings-as-errors='*' \
  --checks=-clang-analyzer-optin.mpi.MPI-Checker cli/mpi_lines.cpp
OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 ctest --preset "$preset" "$@"
