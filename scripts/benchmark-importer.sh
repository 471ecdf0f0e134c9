#!/usr/bin/env bash
# Benchmark of the link importer (not a test): a 1,000,000-record clock file imported without and
# with the duplicate check, and a merge of 50,000 card holders, on SQLite; on PostgreSQL too when
# BENCH_PG_HOST (and BENCH_PG_PORT, BENCH_PG_USER) name a server, with BENCH_PG_RECORDS records
# (default: the same number). Then a file of 40 % as many records goes in by first-in/last-out
# placement (FILOOnly=1), and the clock rows each database holds at the end are compared. Each figure is one KW2VMP run; the window's timers (0.5 s before the
# pass, 1 s after it) are taken off its wall time. BENCH_NO_BUILD=1 takes the programs in BUILD_DIR
# as they are (to time an earlier build against the current one); BENCH_SKIP_SQLITE=1 times the
# server only.
#   scripts/benchmark-importer.sh [records, default 1000000] [card holders, default 50000]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
records="${1:-1000000}"
holders="${2:-50000}"
staff=1000
[ -n "${BENCH_NO_BUILD:-}" ] || cmake --build "$build" --target KW2VMP kw2vmp_tables sitegen_access vpdb -j2 >/dev/null
work="$(mktemp -d /tmp/kw2vmp-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# A fresh site: program folder with the settings and an empty database of the backend.
site() { # backend name
  local dir="$work/$2"
  mkdir -p "$dir/home" "$dir/run" "$dir/tms" "$dir/kdotwin"
  printf '[KDotWIN Path]\r\nPath=%s/kdotwin/\r\n[KWTMS Path]\r\nPath=%s/tms/\r\n' "$dir" "$dir" >"$dir/home/KW2tms.ini"
  printf '[Database]\r\nDBAlias=Bench\r\n[Options]\r\nTMCLKIgnoreDuplicate=1\r\n' >"$dir/home/VelmarP.ini"
  if [ "$1" = postgres ]; then
    local db="kwbench_${2//-/_}"
    psql -q -h "$BENCH_PG_HOST" -p "${BENCH_PG_PORT:-5432}" -U "${BENCH_PG_USER:-postgres}" -d postgres \
      -c "DROP DATABASE IF EXISTS $db" -c "CREATE DATABASE $db" >/dev/null
    printf '[Bench]\r\nDriver=POSTGRES\r\nHost=%s\r\nPort=%s\r\nDatabase=%s\r\nUser=%s\r\n' \
      "$BENCH_PG_HOST" "${BENCH_PG_PORT:-5432}" "$db" "${BENCH_PG_USER:-postgres}" >"$dir/home/aliases.ini"
  fi
  VELMARP_HOME="$dir/home" "$build/tools/vpdb" init Bench >/dev/null
}

# One KW2VMP run of site name; prints the seconds of its pass (wall clock, the timers taken off)
# and the processor seconds of KW2VMP and its reader (the machine may be shared).
pass() {
  local dir="$work/$1" t
  TIMEFORMAT='%R %U %S'
  t=$( { time (cd "$dir/run" && VELMARP_HOME="$dir/home" QT_QPA_PLATFORM=offscreen "$build/importer/KW2VMP" 603817 \
        >/dev/null 2>&1); } 2>&1 )
  echo "$t" | awk '{ printf "%.2f %.2f", $1 - 1.5, $2 + $3 }'
}

# report label records wall cpu
report() {
  if [ -n "$2" ]; then
    awk -v l="$1" -v n="$2" -v w="$3" -v c="$4" \
      'BEGIN { printf "%s: %.2f s, %.0f records/s (processor %.2f s, %.0f records/s)\n", l, w, n / w, c, n / c }'
  else
    awk -v l="$1" -v w="$3" -v c="$4" 'BEGIN { printf "%s: %.2f s (processor %.2f s)\n", l, w, c }'
  fi
}

# The clock rows of the backend's clock site, one line each, in one order.
clock_rows() { # backend
  local sql="SELECT staff_number, tc_date, tc_time, job_code, tran_code, card_number, edited, tc_seq, tc_source, tc_ctrl, tc_origin FROM vm_tmclk"
  if [ "$1" = postgres ]; then
    psql -At -h "$BENCH_PG_HOST" -p "${BENCH_PG_PORT:-5432}" -U "${BENCH_PG_USER:-postgres}" -d kwbench_clock_postgres -c "$sql"
  else
    sqlite3 "$work/clock-sqlite/home/database/Bench.db" "$sql"
  fi | LC_ALL=C sort
}

bench() { # backend records
  local b="$1" records="$2" t
  # The card holders of the clock files, merged first.
  site "$b" "clock-$b"
  "$build/tools/sitegen_access" tables "$work/clock-$b/kdotwin" --staff $staff >/dev/null
  pass "clock-$b" >/dev/null
  "$build/tools/sitegen_access" clocks "$work/clock-$b/home/a.vmm" --records "$records" --staff $staff --from 20230101 >/dev/null
  report "$b: clock import, $records records, no duplicate check" "$records" $(pass "clock-$b")
  sed -i 's/TMCLKIgnoreDuplicate=1/TMCLKIgnoreDuplicate=0/' "$work/clock-$b/home/VelmarP.ini"
  "$build/tools/sitegen_access" clocks "$work/clock-$b/home/b.vmm" --records "$records" --staff $staff --from 20240101 >/dev/null
  report "$b: clock import, $records records, duplicate check against $records stored" "$records" $(pass "clock-$b")
  local filo=$((records * 4 / 10))
  sed -i 's/TMCLKIgnoreDuplicate=0/TMCLKIgnoreDuplicate=1/' "$work/clock-$b/home/VelmarP.ini"
  printf '[Options]\r\nFILOOnly=1\r\n' >>"$work/clock-$b/home/KW2tms.ini"
  "$build/tools/sitegen_access" clocks "$work/clock-$b/home/c.vmm" --records "$filo" --staff $staff --from 20250101 >/dev/null
  report "$b: clock import, $filo records, first in and last out" "$filo" $(pass "clock-$b")
  clock_rows "$b" >"$work/rows-$b"

  site "$b" "merge-$b"
  "$build/tools/sitegen_access" tables "$work/merge-$b/kdotwin" --staff "$holders" >/dev/null
  report "$b: merge of $holders new card holders" "" $(pass "merge-$b")
  "$build/tools/sitegen_access" tables "$work/merge-$b/kdotwin" --staff "$holders" >/dev/null
  report "$b: merge of $holders existing card holders" "" $(pass "merge-$b")
}

[ -n "${BENCH_SKIP_SQLITE:-}" ] || bench sqlite "$records"
[ -n "${BENCH_PG_HOST:-}" ] && bench postgres "${BENCH_PG_RECORDS:-$records}"
if [ -f "$work/rows-sqlite" ] && [ -f "$work/rows-postgres" ] && [ "${BENCH_PG_RECORDS:-$records}" = "$records" ]; then
  if cmp -s "$work/rows-sqlite" "$work/rows-postgres"; then
    echo "clock rows: the same $(wc -l <"$work/rows-sqlite") rows on both databases"
  else
    echo "clock rows: the databases differ"
    exit 1
  fi
fi
exit 0
