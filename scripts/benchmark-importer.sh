#!/usr/bin/env bash
# Benchmark of the link importer (not a test): a 1,000,000-record clock file imported without and
# with the duplicate check, and a merge of 50,000 card holders, on SQLite; on PostgreSQL too when
# BENCH_PG_HOST (and BENCH_PG_PORT, BENCH_PG_USER) name a server. Each figure is one KW2VMP run;
# the window's timers (0.5 s before the pass, 1 s after it) are taken off its wall time.
#   scripts/benchmark-importer.sh [records, default 1000000] [card holders, default 50000]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
records="${1:-1000000}"
holders="${2:-50000}"
staff=1000
cmake --build "$build" --target KW2VMP kw2vmp_tables sitegen_access vpdb -j2 >/dev/null
work="$(mktemp -d /tmp/kw2vmp-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# A fresh site: program folder with the settings and an empty database of the backend.
site() { # backend name
  local dir="$work/$2"
  mkdir -p "$dir/home" "$dir/run" "$dir/tms" "$dir/kdotwin"
  printf '[KDotWIN Path]\r\nPath=%s/kdotwin/\r\n[KWTMS Path]\r\nPath=%s/tms/\r\n' "$dir" "$dir" >"$dir/home/KW2tms.ini"
  printf '[Database]\r\nDBAlias=Bench\r\n[Options]\r\nTMCLKIgnoreDuplicate=1\r\n' >"$dir/home/VelmarP.ini"
  if [ "$1" = postgres ]; then
    local db="kwbench_$2"
    psql -q -h "$BENCH_PG_HOST" -p "${BENCH_PG_PORT:-5432}" -U "${BENCH_PG_USER:-postgres}" -d postgres \
      -c "DROP DATABASE IF EXISTS $db" -c "CREATE DATABASE $db" >/dev/null
    printf '[Bench]\r\nDriver=POSTGRES\r\nHost=%s\r\nPort=%s\r\nDatabase=%s\r\nUser=%s\r\n' \
      "$BENCH_PG_HOST" "${BENCH_PG_PORT:-5432}" "$db" "${BENCH_PG_USER:-postgres}" >"$dir/home/aliases.ini"
  fi
  VELMARP_HOME="$dir/home" "$build/tools/vpdb" init Bench >/dev/null
}

# One KW2VMP run of site name; prints the seconds of its pass.
pass() {
  local dir="$work/$1" start end
  start=$(date +%s.%N)
  (cd "$dir/run" && VELMARP_HOME="$dir/home" QT_QPA_PLATFORM=offscreen "$build/importer/KW2VMP" 603817 2>/dev/null)
  end=$(date +%s.%N)
  echo "$start $end" | awk '{ printf "%.2f", $2 - $1 - 1.5 }'
}

rate() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.0f", n / s }'; }

bench() { # backend
  local b="$1" t
  # The card holders of the clock files, merged first.
  site "$b" "clock-$b"
  "$build/tools/sitegen_access" tables "$work/clock-$b/kdotwin" --staff $staff >/dev/null
  pass "clock-$b" >/dev/null
  "$build/tools/sitegen_access" clocks "$work/clock-$b/home/a.vmm" --records "$records" --staff $staff --from 20230101 >/dev/null
  t=$(pass "clock-$b")
  echo "$b: clock import, $records records, no duplicate check: ${t} s, $(rate "$records" "$t") records/s"
  sed -i 's/TMCLKIgnoreDuplicate=1/TMCLKIgnoreDuplicate=0/' "$work/clock-$b/home/VelmarP.ini"
  "$build/tools/sitegen_access" clocks "$work/clock-$b/home/b.vmm" --records "$records" --staff $staff --from 20240101 >/dev/null
  t=$(pass "clock-$b")
  echo "$b: clock import, $records records, duplicate check against $records stored: ${t} s, $(rate "$records" "$t") records/s"

  site "$b" "merge-$b"
  "$build/tools/sitegen_access" tables "$work/merge-$b/kdotwin" --staff "$holders" >/dev/null
  t=$(pass "merge-$b")
  echo "$b: merge of $holders new card holders: ${t} s"
  "$build/tools/sitegen_access" tables "$work/merge-$b/kdotwin" --staff "$holders" >/dev/null
  t=$(pass "merge-$b")
  echo "$b: merge of $holders existing card holders: ${t} s"
}

bench sqlite
[ -n "${BENCH_PG_HOST:-}" ] && bench postgres
exit 0
