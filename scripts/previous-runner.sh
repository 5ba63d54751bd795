#!/usr/bin/env bash
# Builds the node runners of four earlier builds, so that the end-to-end
# tests run their nodes beside today's:
# - build/previous-runner: the build whose nodes prove their pings and not
#   their replies to mail, and seal every block under the network key (a
#   peer that takes a repeated message once by a digest of all its pairs,
#   "challenge" among them);
# - build/first-bound-runner: the first build that binds a message's blocks
#   to their connection and proves its replies, and keeps what it learnt of
#   a person's build for one run only;
# - build/connection-bound-runner: the last build that binds a message's
#   blocks to their connection alone (any holder of the network key opens
#   them), which keeps what it learnt of a person's build and tags the newer
#   lines of its answers to pings;
# - build/receiver-bound-runner: the last build that seals blocks bound to
#   their receiver with the node's XSalsa20-Poly1305 alone, and refuses those
#   sealed with AES-256-GCM as "bad cryptformat".
# Only that target, in Release, without sanitizers: some five CPU-minutes
# each. Kept between runs: each is built again only when its commit changes;
# only the runner and the build's log stay.
#
# The commits are read from this checkout's history, so the checkout must
# hold them (CI clones the whole history). Where one cannot be built, the
# script says why and ends well: the tests that need that runner report
# themselves skipped, naming this script.
set -euo pipefail
cd "$(dirname "$0")/.."

# build_runner COMMIT FOLDER
build_runner() {
  local commit=$1 out=$2
  local stamp="$out/commit" name
  name=$(basename "$out")
  if [[ -x $out/noderunner && -f $stamp && $(cat "$stamp") == "$commit" ]]; then
    return 0
  fi
  if ! git cat-file -e "$commit^{commit}" 2>/dev/null; then
    echo "$name: commit $commit is not in this checkout (a shallow clone?): not built" >&2
    return 0
  fi
  rm -rf "$out"
  mkdir -p "$out/source"
  git archive "$commit" | tar -x -C "$out/source"
  local started=$SECONDS
  if cmake -S "$out/source" -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVELLOQ_BUILD_TESTS=ON -DVELLOQ_SANITIZE=OFF -DVELLOQ_WERROR=OFF >"$out/build.log" 2>&1 &&
    cmake --build "$out/build" --target noderunner >>"$out/build.log" 2>&1; then
    cp "$out/build/tests/noderunner" "$out/noderunner"
    echo "$commit" >"$stamp"
    rm -rf "$out/build" "$out/source"
    echo "$name: built the node runner of ${commit:0:7} in $((SECONDS - started)) s"
  else
    echo "$name: the node runner of ${commit:0:7} did not build (see $out/build.log): not built" >&2
  fi
}

# The last commit before replies to mail carried the proof of the key.
build_runner 1199fc970c1c6b49d2054a2ddee4859473c84912 build/previous-runner
# The first commit with blocks bound to their connection, whose marks of a
# person's build lasted a run.
build_runner d06da1f139c96f1b69a7aec7799992a6701142d0 build/first-bound-runner
# The last commit whose blocks were bound to their connection alone.
build_runner 7976b490e7461987ebd6c2a445d9104b359ddb7e build/connection-bound-runner
# The last commit whose blocks bound to their receiver were sealed with the
# node's cipher alone.
build_runner 202d19d4161d498fadc3d52b71e64138d26483d7 build/receiver-bound-runner
