#!/usr/bin/env bash
# A collector appends one clock line per millisecond to 0106.vmm (open, append, close, as the
# controllers' collection software does) while KW2VMP runs import passes one after the other; after
# the collector stops, one more pass takes the rest. Prints the lines written and the vm_tmclk rows
# (equal when no line was lost and none imported twice) and exits 1 when they differ. Not a test:
# it runs for a while. On SQLite by default; with BENCH_PG_HOST (BENCH_PG_PORT, BENCH_PG_USER) on
# that PostgreSQL server.
#   scripts/collector-trial.sh [passes (5)] [staff (50)]
# BUILD_DIR names the build (build/ by default); the programs are used as built.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
passes=${1:-5} staff=${2:-50}
site=$(mktemp -d)
collector=
trap '[ -n "$collector" ] && kill "$collector" 2>/dev/null; rm -rf "$site"' EXIT
home=$site/home
mkdir -p "$home" "$site/tms"

if [ -n "${BENCH_PG_HOST:-}" ]; then
  database="trial_$$"
  psql -h "$BENCH_PG_HOST" -p "${BENCH_PG_PORT:-5432}" -U "${BENCH_PG_USER:-postgres}" -qc "create database $database" postgres
  printf '[VelmarPlus]\r\nDriver=POSTGRES\r\nHost=%s\r\nPort=%s\r\nDatabase=%s\r\nUser=%s\r\nPassword=\r\n' \
    "$BENCH_PG_HOST" "${BENCH_PG_PORT:-5432}" "$database" "${BENCH_PG_USER:-postgres}" >"$home/aliases.ini"
fi
printf '[KDotWIN Path]\r\nPath=%s/kdotwin/\r\n[KWTMS Path]\r\nPath=%s/tms/\r\n' "$site" "$site" >"$home/KW2tms.ini"
# Without the duplicate check a line imported twice shows as a second row.
printf '[Database]\r\nDBAlias=VelmarPlus\r\n[Options]\r\nTMCLKIgnoreDuplicate=1\r\n' >"$home/VelmarP.ini"
export VELMARP_HOME=$home QT_QPA_PLATFORM=offscreen VELMARP_MAILBOX="/VM3MapFile-trial-$$"
"$build/tools/vpdb" init VelmarPlus >/dev/null
"$build/tools/sitegen_access" tables "$site/kdotwin" --staff "$staff" >/dev/null

# Line i: card 100001 + i % staff, 6 January 2025, minute i / staff of the day, in and out in turn.
# The lines keep to one a millisecond on average: each waits for its own millisecond.
perl -MTime::HiRes=sleep,time -e '
  my ($file, $staff, $done) = @ARGV; my $i = 0; my $stop = 0; my $start = time;
  $SIG{TERM} = sub { $stop = 1 };
  until ($stop) {
    my $wait = $start + $i / 1000 - time;
    sleep($wait) if $wait > 0;
    my $m = int($i / $staff) % 1440;
    my $line = sprintf("01060125%02d%02d%06d001%s\r\n", int($m / 60), $m % 60, 100001 + $i % $staff,
                       $i % 2 ? ">" : "<");
    open(my $f, ">>", $file) or die "$file: $!"; print $f $line; close($f);
    $i++;
  }
  open(my $d, ">", $done) or die; printf $d "%d %.1f\n", $i, time - $start; close($d);
' "$home/0106.vmm" "$staff" "$site/written" &
collector=$!

run_pass() {
  (cd "$home" && "$build/importer/KW2VMP" 603817) 2>"$site/pass.err" || { cat "$site/pass.err" >&2; exit 1; }
  grep 'Clock files:' "$site/pass.err" || echo "KW2VMP: no clock file"
}
for ((p = 1; p <= passes; p++)); do
  echo "pass $p (collector running)"
  run_pass
done
kill -TERM "$collector"
wait "$collector" || true
collector=
echo "pass $((passes + 1)) (collector stopped)"
run_pass

read -r written seconds <"$site/written"
if [ -n "${BENCH_PG_HOST:-}" ]; then
  rows=$(psql -h "$BENCH_PG_HOST" -p "${BENCH_PG_PORT:-5432}" -U "${BENCH_PG_USER:-postgres}" -Atc \
    "select count(*) from vm_tmclk" "$database")
  psql -h "$BENCH_PG_HOST" -p "${BENCH_PG_PORT:-5432}" -U "${BENCH_PG_USER:-postgres}" -qc "drop database $database" postgres
else
  rows=$(sqlite3 "$home/database/VelmarPlus.db" "select count(*) from vm_tmclk")
fi
left=$(ls "$home" | grep -ci '\.vmm' || true)
echo "lines written: $written in $seconds s, vm_tmclk rows: $rows, clock files left: $left"
[ "$written" = "$rows" ]
