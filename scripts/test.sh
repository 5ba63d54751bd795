#!/usr/bin/env bash
# Installs what is missing, builds Velloq with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELLOQ_SANITIZE=ON
cmake --build build/sanitize
# Fibers switch stacks; ASan is told of every switch, and stack-use-after-return
# detection does not follow such switches.
export ASAN_OPTIONS="detect_stack_use_after_return=0:detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build/sanitize --output-on-failure -j "$(nproc)" --timeout 300
