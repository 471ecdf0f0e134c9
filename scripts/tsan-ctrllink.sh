#!/usr/bin/env bash
# The controller link and live intake tests under ThreadSanitizer: builds them with clang and
# -fsanitize=thread into build-tsan/ (or $TSAN_BUILD_DIR) and runs them; any report fails the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TSAN_BUILD_DIR:-$root/build-tsan}"
command -v clang++ >/dev/null || { echo "clang++ is needed (Debian: clang, libclang-rt-dev)"; exit 2; }
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVP_HARDENING=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$build" --target test_ctrllink test_live_intake ctrlsim -j "$(nproc)"
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp"
export QT_QPA_PLATFORM=offscreen
"$build/tests/test_ctrllink"
"$build/tests/test_live_intake"
echo "ThreadSanitizer: no reports"
