#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test of one preset (default: "default").
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/preset.sh
name="${1:-default}"
bash scripts/build.sh "$name"
ctest --preset "$(ci_preset "$name")" -j"$(nproc)"
