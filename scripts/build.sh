#!/usr/bin/env bash
# Configures and builds the project into build/ (or $BUILD_DIR): everything, or only the targets
# named (scripts/build.sh VP_ATA vpdb). The build's own progress lines ("[ 42%] Building ...")
# are shown; the whole output goes to build.log in the build folder and its end is shown when
# the build fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
mkdir -p "$build"
log="$build/build.log"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$log"
targets=()
for t in "$@"; do targets+=(--target "$t"); done
set +e
cmake --build "$build" -j "$(nproc)" "${targets[@]}" 2>&1 | tee -a "$log" |
  grep --line-buffered -E '^\[ *[0-9]+(%|/[0-9]+)\] (Building|Linking)'
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ]; then
  tail -n 40 "$log" >&2
  echo "build failed; the whole output is in $log" >&2
  exit "$status"
fi
