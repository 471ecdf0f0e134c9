#!/usr/bin/env bash
# Fuzzes the controller replies (assembly and classification) and the live clock intake with
# libFuzzer: builds the two targets with clang into build-fuzz/ (or $FUZZ_BUILD_DIR) and runs each
# for FUZZ_SECONDS seconds (default 60) from the seeds in fuzz/ctrllink/corpus. A failure leaves
# its input as crash-* in the current directory and ends the script with an error.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"
command -v clang++ >/dev/null || { echo "clang++ is needed (Debian: clang, libclang-rt-dev)"; exit 2; }
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVP_FUZZ=ON -DVP_BUILD_TESTS=OFF -DVP_HARDENING=OFF >/dev/null
cmake --build "$build" --target fuzz_reply fuzz_clock_record -j "$(nproc)"
for target in reply clock_record; do
  work="$build/fuzz-corpus/$target"
  mkdir -p "$work"
  echo "== fuzz_$target: $seconds s"
  QT_QPA_PLATFORM=offscreen "$build/fuzz/ctrllink/fuzz_$target" -max_total_time="$seconds" -max_len=12000 \
    -print_final_stats=1 "$work" "$root/fuzz/ctrllink/corpus/$target"
done
