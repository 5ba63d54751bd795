#!/usr/bin/env bash
# Installs what is missing, builds Velloq and starts it; its window needs a
# display. The first build takes a while (up to half an hour on a busy
# machine); later ones build only what changed. Release, as scripts/bench.sh
# builds the benchmarks in the same tree without building it all again.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLOQ_BUILD_TESTS=OFF
cmake --build build/release
exec build/release/bin/velloq "$@"
