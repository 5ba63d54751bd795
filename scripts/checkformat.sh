#!/usr/bin/env bash
# Fails, naming the files, when a C++ source of the project is laid out
# otherwise than .clang-format says; `clang-format -i <file>` mends one. The
# tree is laid out by clang-format 14, which the project installs; another
# version lays some constructs out otherwise, and is not asked.
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(clang-format --version | sed -n 's/.*version \([0-9]*\)\..*/\1/p')
if [[ $version != 14 ]]; then
  echo "clang-format ${version:-of unknown version} is not the one the layout is checked with (14): not checked"
  exit 0
fi
mapfile -t files < <(find src tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) | sort)
mapfile -t differing < <(clang-format --dry-run "${files[@]}" 2>&1 |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if ((${#differing[@]} > 0)); then
  echo "laid out otherwise than .clang-format says (clang-format -i mends them):" >&2
  printf '  %s\n' "${differing[@]}" >&2
  exit 1
fi
