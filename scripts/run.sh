#!/usr/bin/env bash
# Installs what is missing, builds Velloq and starts it; its window needs a
# display (without one it says so and ends with status 1). The first build
# takes a while (README gives the time); later ones build only what changed.
# Release, as scripts/bench.sh builds the benchmarks in the same tree without
# building it all again. Run from this build tree, the program leaves the
# login entry alone.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLOQ_BUILD_TESTS=OFF
cmake --build build/release
exec build/release/bin/velloq "$@"
