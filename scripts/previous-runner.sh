#!/usr/bin/env bash
# Builds the node runner of the previous build, the one whose nodes prove
# their pings and not their replies to mail, into build/previous-runner, so
# that the end-to-end tests run its nodes beside today's (a peer that takes a
# repeated message once by a digest of all its pairs, "challenge" among
# them). Only that target, in Release, without sanitizers: some five
# CPU-minutes. Kept between runs: built again only when the commit changes;
# only the runner and the build's log stay.
#
# The commit is read from this checkout's history, so the checkout must hold
# it (CI clones the whole history). Where it cannot be built, the script says
# why and ends well: the tests that need the runner report themselves skipped,
# naming this script.
set -euo pipefail
cd "$(dirname "$0")/.."

# The last commit before replies to mail carried the proof of the key.
commit=1199fc970c1c6b49d2054a2ddee4859473c84912
out=build/previous-runner
stamp="$out/commit"

if [[ -x $out/noderunner && -f $stamp && $(cat "$stamp") == "$commit" ]]; then
  exit 0
fi
if ! git cat-file -e "$commit^{commit}" 2>/dev/null; then
  echo "previous-runner: commit $commit is not in this checkout (a shallow clone?): not built" >&2
  exit 0
fi
rm -rf "$out"
mkdir -p "$out/source"
git archive "$commit" | tar -x -C "$out/source"
started=$SECONDS
if cmake -S "$out/source" -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVELLOQ_BUILD_TESTS=ON -DVELLOQ_SANITIZE=OFF -DVELLOQ_WERROR=OFF >"$out/build.log" 2>&1 &&
  cmake --build "$out/build" --target noderunner >>"$out/build.log" 2>&1; then
  cp "$out/build/tests/noderunner" "$out/noderunner"
  echo "$commit" >"$stamp"
  rm -rf "$out/build" "$out/source"
  echo "previous-runner: built the node runner of ${commit:0:7} in $((SECONDS - started)) s"
else
  echo "previous-runner: the node runner of ${commit:0:7} did not build (see $out/build.log): not built" >&2
fi
