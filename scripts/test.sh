#!/usr/bin/env bash
# Installs what is missing, checks the layout of the sources, builds Velloq
# with AddressSanitizer and UndefinedBehaviorSanitizer, compiles the library
# sources optimized with warnings as errors, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
# The sources keep the layout .clang-format describes.
scripts/checkformat.sh
# The tree builds without a warning under GCC; CI keeps it so. clang-tidy is
# not run here: the whole of src/ costs tens of CPU-minutes, so a change runs
# scripts/tidy.sh on its own files.
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELLOQ_SANITIZE=ON -DVELLOQ_WERROR=ON
cmake --build build/sanitize
# The optimizer sees further than a debug build: some of GCC's warnings
# (values that may be used before they are set) come only from an optimized
# build, as scripts/run.sh makes. The core layers are compiled so, with
# warnings as errors; nothing of it runs.
cmake -S . -B build/optimized -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLOQ_WERROR=ON -DVELLOQ_BUILD_TESTS=OFF \
  -DVELLOQ_BUILD_APP=OFF >/dev/null
cmake --build build/optimized
# Fibers switch stacks; ASan is told of every switch, and stack-use-after-return
# detection does not follow such switches.
export ASAN_OPTIONS="detect_stack_use_after_return=0:detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
# The tests listen on fixed loopback addresses and ports. As root they run in
# a network namespace of their own, with only loopback up: apart from other
# programs on the machine (another checkout's tests among them), and never
# near a real interface.
tests=(ctest --test-dir build/sanitize --output-on-failure -j "$(nproc)" --timeout 300)
if [[ $(id -u) -eq 0 ]] && unshare -n true 2>/dev/null; then
  unshare -n sh -c 'ip link set lo up && exec "$@"' sh "${tests[@]}"
else
  "${tests[@]}"
fi

# The reader of what peers send, fuzzed for a minute with libFuzzer, and the
# roads of a received bundle for half of one, each input given ten seconds
# and 2 GiB at most. Any crash, sanitizer report, broken check of a target
# or input over its limits fails the script; the input that did it is left
# in build/fuzz.
if command -v clang++ >/dev/null; then
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELLOQ_FUZZ=ON -DVELLOQ_BUILD_TESTS=OFF -DVELLOQ_BUILD_APP=OFF
  cmake --build build/fuzz --target wireparser_fuzz wireparser_seeds bundle_fuzz bundle_seeds
  rm -rf build/fuzz/seeds/wireparser
  build/fuzz/fuzz/wireparser_seeds build/fuzz/seeds/wireparser
  mkdir -p build/fuzz/corpus/wireparser
  build/fuzz/fuzz/wireparser_fuzz -max_total_time=60 -print_final_stats=1 -artifact_prefix=build/fuzz/ \
    build/fuzz/corpus/wireparser build/fuzz/seeds/wireparser
  rm -rf build/fuzz/seeds/bundle
  build/fuzz/fuzz/bundle_seeds build/fuzz/seeds/bundle
  mkdir -p build/fuzz/corpus/bundle
  build/fuzz/fuzz/bundle_fuzz -max_total_time=30 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix=build/fuzz/ build/fuzz/corpus/bundle build/fuzz/seeds/bundle
else
  echo "clang++ not found: the fuzz step is skipped"
fi
