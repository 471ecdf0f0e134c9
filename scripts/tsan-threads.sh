#!/usr/bin/env bash
# The tests of the program's threads under ThreadSanitizer (the controller link's poll tasks, the
# live intake, the writer of the batches read ahead): builds them with clang and -fsanitize=thread
# into build-tsan/ (or $TSAN_BUILD_DIR) and runs them; any report fails the run. The writer's
# tests run on PostgreSQL too when the test server is named by VP_TEST_PG_*.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TSAN_BUILD_DIR:-$root/build-tsan}"
command -v clang++ >/dev/null || { echo "clang++ is needed (Debian: clang, libclang-rt-dev)"; exit 2; }
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVP_HARDENING=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$build" --target test_ctrllink test_live_intake ctrlsim test_attend_engine test_scheduler -j "$(nproc)"
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp"
export QT_QPA_PLATFORM=offscreen
"$build/tests/test_ctrllink"
"$build/tests/test_live_intake"
"$build/tests/test_attend_engine" --gtest_filter='*AheadWrites*'
"$build/tests/test_scheduler"
echo "ThreadSanitizer: no reports"
