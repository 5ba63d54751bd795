#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) on the C++ sources that differ from a base
# commit (main unless named, or origin/main where there is no local main;
# on main itself, its commits not yet on origin/main, or else its last one):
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
since=$(git merge-base "$base" HEAD)
# A change committed on main itself is no difference from main: then the
# change is main's commits not yet on origin/main, or else its last commit.
if [[ -z ${1:-} && $since == "$(git rev-parse HEAD)" ]]; then
  if git rev-parse --verify --quiet "origin/main^{commit}" >/dev/null &&
    [[ $(git merge-base origin/main HEAD) != "$since" ]]; then
    since=$(git merge-base origin/main HEAD)
  elif git rev-parse --verify --quiet "HEAD~1^{commit}" >/dev/null; then
    since=$(git rev-parse HEAD~1)
  fi
  echo "HEAD is $base itself: checking what changed since $(git rev-parse --short "$since")"
fi
mapfile -t files < <(git diff --name-only --diff-filter=ACMR "$since" -- \
  'src/*.cpp' 'tests/*.cpp' 'bench/*.cpp' 'fuzz/*.cpp')
if [[ ${#files[@]} -eq 0 ]]; then
  echo "no changed C++ sources since $base"
  exit 0
fi
clang-tidy -p "$build" --quiet --warnings-as-errors='*' "${files[@]}"
