#!/usr/bin/env bash
# Installs what is missing, checks the layout of the sources, builds Velloq
# with AddressSanitizer and UndefinedBehaviorSanitizer, compiles the library
# sources optimized with warnings as errors, fuzzes the receiving side, and
# runs every test. The summary of the tests is the last thing it prints.
# Environment: TEST_JOBS (the tests run at once, default the number of cores).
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
# The node runners of four earlier builds, which the end-to-end tests run
# beside today's.
scripts/previous-runner.sh
# The optimizer sees further than a debug build: some of GCC's warnings
# (values that may be used before they are set) come only from an optimized
# build, as scripts/run.sh makes. The core layers are compiled so, with
# warnings as errors; nothing of it runs.
cmake -S . -B build/optimized -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLOQ_WERROR=ON -DVELLOQ_BUILD_TESTS=OFF \
  -DVELLOQ_BUILD_APP=OFF >/dev/null
cmake --build build/optimized

# The reader of what peers send, fuzzed for a minute with libFuzzer; the
# roads of a received bundle for half of one, each input given ten seconds
# and 2 GiB at most; and the reader fed this build's enciphered recordings
# rearranged, for half a minute. Any crash, sanitizer report, broken check of a target
# or input over its limits fails the script here, with the end of the
# fuzzer's report; the input that did it is left in build/fuzz, the whole
# report in build/fuzz/NAME.log.
fuzz() {
  local name=$1
  shift
  rm -rf "build/fuzz/seeds/$name"
  mkdir -p "build/fuzz/corpus/$name"
  if ! { "build/fuzz/fuzz/${name}_seeds" "build/fuzz/seeds/$name" &&
    "build/fuzz/fuzz/${name}_fuzz" "$@" -print_final_stats=1 -artifact_prefix=build/fuzz/ \
      "build/fuzz/corpus/$name" "build/fuzz/seeds/$name"; } >"build/fuzz/$name.log" 2>&1; then
    tail -n 60 "build/fuzz/$name.log"
    echo "fuzzing $name failed: the whole report is in build/fuzz/$name.log" >&2
    exit 1
  fi
  echo "fuzzing $name: no fault in $(sed -n 's/^stat::number_of_executed_units: *//p' "build/fuzz/$name.log") runs" \
    "(build/fuzz/$name.log)"
}
if command -v clang++ >/dev/null; then
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELLOQ_FUZZ=ON -DVELLOQ_BUILD_TESTS=OFF -DVELLOQ_BUILD_APP=OFF
  cmake --build build/fuzz --target wireparser_fuzz wireparser_seeds bundle_fuzz bundle_seeds recording_fuzz \
    recording_seeds
  fuzz wireparser -max_total_time=60
  fuzz bundle -max_total_time=30 -timeout=10 -rss_limit_mb=2048
  fuzz recording -max_total_time=30 -timeout=10
else
  echo "clang++ not found: the fuzz step is skipped"
fi

# Fibers switch stacks; ASan is told of every switch, and stack-use-after-return
# detection does not follow such switches.
export ASAN_OPTIONS="detect_stack_use_after_return=0:detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
# The tests listen on fixed loopback addresses and ports. As root they run in
# a network namespace of their own, with only loopback up: apart from other
# programs on the machine (another checkout's tests among them), and never
# near a real interface. They come last: their summary ends the output.
tests=(ctest --test-dir build/sanitize --output-on-failure -j "${TEST_JOBS:-$(nproc)}" --timeout 300)
if [[ $(id -u) -eq 0 ]] && unshare -n true 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh "${tests[@]}"
fi
exec "${tests[@]}"
