#!/usr/bin/env bash
# Installs what is missing, builds Velloq and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLOQ_BUILD_TESTS=OFF
cmake --build build/release
exec build/release/bin/velloq "$@"
