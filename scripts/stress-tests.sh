#!/usr/bin/env bash
# Runs the whole test suite several times under load, to find the tests that
# pass alone and fail on a busy machine.
#
#   scripts/stress-tests.sh [RUNS]      (default 5)
#
# It builds like scripts/test.sh (sanitizers, build/sanitize, or BUILD_DIR),
# then runs every test RUNS times, in a random order each time, inside a
# network namespace of its own with only loopback up, while a parallel
# compile of its own (a plain build of the project in build/stress-load,
# without the compiler cache, started again whenever it ends) keeps every
# core busy. At the end it lists each test that failed at least once with
# the number of runs it failed in, and fails itself when there is one.
# Environment: BUILD_DIR, STRESS_JOBS (the load's parallel jobs, default the
# number of cores), TEST_JOBS (ctest's, default the number of cores),
# STRESS_TESTS (a ctest -R pattern: only the tests it matches, default all).
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${1:-5}"
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [RUNS]" >&2; exit 2; }
build="${BUILD_DIR:-build/sanitize}"
load_build=build/stress-load
cores=$(nproc)

scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELLOQ_SANITIZE=ON >/dev/null
cmake --build "$build"
cmake -S . -B "$load_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELLOQ_BUILD_TESTS=OFF >/dev/null

export ASAN_OPTIONS="detect_stack_use_after_return=0:detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen

# The load: the same build from scratch, over and over, every compile real;
# in a process group of its own, so that the compiles it started end with it.
setsid bash -c 'while true; do
    ninja -C "$1" -t clean >/dev/null
    CCACHE_DISABLE=1 ninja -C "$1" -j "$2" >/dev/null 2>&1 || true
  done' load "$load_build" "${STRESS_JOBS:-$cores}" &
load_pid=$!
failures=$(mktemp)
trap 'kill -- -$load_pid 2>/dev/null || true; rm -f "$failures"' EXIT

tests=(ctest --test-dir "$build" --output-on-failure --schedule-random -j "${TEST_JOBS:-$cores}" --timeout 300)
if [[ -n "${STRESS_TESTS:-}" ]]; then
  tests+=(-R "$STRESS_TESTS")
fi
for ((run = 1; run <= runs; run++)); do
  started=$(date +%s)
  rm -f "$build/Testing/Temporary/LastTestsFailed.log"
  if [[ $(id -u) -eq 0 ]] && unshare -n true 2>/dev/null; then
    unshare -n sh -c 'ip link set lo up && exec "$@"' sh "${tests[@]}" >"$build/stress-run-$run.log" 2>&1 || true
  else
    "${tests[@]}" >"$build/stress-run-$run.log" 2>&1 || true
  fi
  failed=0
  if [[ -f "$build/Testing/Temporary/LastTestsFailed.log" ]]; then
    cut -d: -f2- "$build/Testing/Temporary/LastTestsFailed.log" >>"$failures"
    failed=$(wc -l <"$build/Testing/Temporary/LastTestsFailed.log")
  fi
  echo "run $run of $runs: $failed failed, $(($(date +%s) - started)) s, load average $(cut -d' ' -f1-3 /proc/loadavg)" \
    "(output in $build/stress-run-$run.log)"
done

if [[ -s "$failures" ]]; then
  echo "Tests that failed at least once (runs failed in, test):"
  sort "$failures" | uniq -c | sort -rn
  exit 1
fi
echo "No test failed in $runs runs."
