#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite. Tests that
# open windows start their own Xvfb, so no display is needed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests
bash scripts/build.sh -DBUILD_TESTING=ON
jobs=$(nproc); (( jobs > 8 )) && jobs=8
ctest --test-dir build --output-on-failure -j"$jobs" "$@"
