#!/usr/bin/env bash
# Clang's thread-safety analysis over the program's own code: configures a build with Debian's
# clang++ and -Wthread-safety into build-tsa/ (or $TSA_BUILD_DIR), every thread-safety warning an
# error, and builds the libraries and the tests of the threaded units (the controller link and its
# packet queue, the log, the writer of the batches read ahead, the runs). A lock taken wrongly, or
# shared state touched without its lock, fails the build. Only compiles: nothing is run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TSA_BUILD_DIR:-$root/build-tsa}"
cxx="${TSA_CXX:-/usr/bin/clang++}"
[ -x "$cxx" ] || { echo "clang++ is needed (Debian: clang)"; exit 2; }
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="-Wthread-safety -Werror=thread-safety" >/dev/null
cmake --build "$build" -j "$(nproc)" --target \
  vp_common vp_platform vp_records vp_calculator vp_formula vp_engine vp_scheduler vp_ctrllink vp_intake \
  vp_shell VP_ATA test_ctrllink test_live_intake test_attend_engine test_scheduler test_log_file test_engine
echo "Thread-safety analysis: clean"
