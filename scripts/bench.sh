#!/usr/bin/env bash
# Builds the transfer benchmark and the node runner as a Release build in
# build/release (the tree scripts/run.sh builds the program in: the tests and
# benchmarks are turned on here, which leaves what run.sh built as it is) and
# runs the benchmark; arguments go to transfer_bench
# (--size BYTES, --rounds N, --cores all|two|both). The whole run takes a few
# minutes; a quiet machine gives steadier figures.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLOQ_BUILD_TESTS=ON >/dev/null
cmake --build build/release -j4 --target transfer_bench >/dev/null
build/release/bench/transfer_bench "$@"
