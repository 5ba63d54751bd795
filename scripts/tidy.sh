#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) on the C++ sources that differ from a base
# commit (main unless named): scripts/tidy.sh [base]. It reads the compile
# commands of build/sanitize, which must have been configured. Exits non-zero
# when clang-tidy reports a finding.
set -euo pipefail
cd "$(dirname "$0")/.."

base=${1:-main}
build=build/sanitize
if [[ ! -f $build/compile_commands.json ]]; then
  echo "no $build/compile_commands.json: configure the build first" >&2
  exit 2
fi
mapfile -t files < <(git diff --name-only --diff-filter=ACMR "$(git merge-base "$base" HEAD)" -- \
  'src/*.cpp' 'tests/*.cpp' 'bench/*.cpp' 'fuzz/*.cpp')
if [[ ${#files[@]} -eq 0 ]]; then
  echo "no changed C++ sources since $base"
  exit 0
fi
clang-tidy -p "$build" --quiet --warnings-as-errors='*' "${files[@]}"
