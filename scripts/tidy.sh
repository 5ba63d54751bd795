#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) on the C++ sources that differ from a base
# commit (main unless named, or origin/main where there is no local main):
# scripts/tidy.sh [base]. It reads the compile commands of build/sanitize,
# which must have been configured. Exits non-zero when clang-tidy reports a
# finding.
set -euo pipefail
cd "$(dirname "$0")/.."

# A fresh clone has no local main, only the remote's.
base=${1:-}
if [[ -z $base ]]; then
  for candidate in main origin/main; do
    if git rev-parse --verify --quiet "$candidate^{commit}" >/dev/null; then
      base=$candidate
      break
    fi
  done
  if [[ -z $base ]]; then
    echo "no main or origin/main to compare with: name the base commit (scripts/tidy.sh BASE)" >&2
    exit 2
  fi
fi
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
