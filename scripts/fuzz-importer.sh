#!/usr/bin/env bash
# Fuzzes the link importer's outside input with libFuzzer: the Paradox header check and the
# clock-file import. Needs clang and libclang-rt-14-dev (apt-get install clang libclang-rt-14-dev).
#   scripts/fuzz-importer.sh [seconds per target, default 60]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
command -v clang++ >/dev/null || { echo "clang++ not found: apt-get install clang libclang-rt-14-dev" >&2; exit 1; }
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVP_FUZZ_IMPORTER=ON \
  -DVP_BUILD_TESTS=OFF -DVP_HARDENING=OFF >/dev/null
cmake --build "$build" --target fuzz_paradox_header fuzz_clock_records -j2

corpus="$build/fuzz/corpus"
mkdir -p "$corpus/header" "$corpus/clock"
cp "$root"/tests/importer/data/paradox/*.[dD][bB] "$corpus/header/"
printf '\000011503240830123456001<\r\n011503890900123456001>\r\n' >"$corpus/clock/standard"
printf '\001001311217551234569\r\n001010108001234560\r\n' >"$corpus/clock/raw"
printf '\002S1          021503240830123456001<\r\n' >"$corpus/clock/staff"
printf '\004011603240200123456001<\r\n011503240900123456001<\r\n' >"$corpus/clock/filo"

cd "$build/fuzz"
./importer/fuzz_paradox_header -max_total_time="$seconds" -max_len=65536 "$corpus/header"
./importer/fuzz_clock_records -max_total_time="$seconds" -max_len=4096 "$corpus/clock"
