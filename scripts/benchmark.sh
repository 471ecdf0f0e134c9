#!/usr/bin/env bash
# Benchmark of the main job: a site of STAFF staff (2000) with DAYS days (31) of clockings, one
# turbo reprocess of the month through the real agent and its mailbox, once one staff-day at a
# time ([Reprocessing] ReadAhead=0) and once with batches read ahead (the default). Prints
# staff-days per second and the agent's peak resident memory of each, and checks that both stored
# the same vm_attnd, otsap and vm_lerea rows. With a PostgreSQL server given by PGHOST/PGPORT (and
# PGUSER), the same runs are made there too. OPTIONS adds keys to VelmarP.ini's [Options] (for
# example 'OTApprovalAdjust=1\r\n'), EXTRA_INI whole sections of others; PATHS="readahead" runs
# one path only; SITEGEN_ARGS adds options to the site's generation (for example '--extras');
# SKIP_SQLITE=1 makes the PostgreSQL runs only. The agent runs under /usr/bin/time -v: its peak is
# the "Maximum resident set size" of that report, and the resident memory left after the run is
# printed too. AGENTS=N (with
# PostgreSQL) makes the PostgreSQL runs shared runs ([Reprocessing] ShareRuns=1) of N agents in
# server mode, each in a program folder and with a mailbox block of its own; the figures are those
# of the agent that was asked. ROWS_DIR keeps
# the sorted row dumps there (ROWS_DIR/<run>.<table>), so that the rows of another build can be
# compared with them (cmp or diff).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
staff="${STAFF:-2000}"
days="${DAYS:-31}"
from="${FROM:-20261001}"
to="$(date -d "$from + $((days - 1)) days" +%Y%m%d)"
export QT_QPA_PLATFORM=offscreen
# A mailbox block of its own, so that an agent of another run on this machine is not disturbed.
export VELMARP_MAILBOX="/vp-bench-$$"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"

if [ -n "${ROWS_DIR:-}" ]; then
  out="$ROWS_DIR"
  mkdir -p "$out"
else
  out="$(mktemp -d /tmp/vp-bench-rows.XXXXXX)"
fi
status=0

dump() {  # $1 = home, $2 = psql database or empty, $3 = file prefix
  local t
  for t in vm_attnd otsap vm_lerea; do
    if [ -n "$2" ]; then
      psql -h "$PGHOST" -p "${PGPORT:-5432}" -U "${PGUSER:-postgres}" -d "$2" -qAtc "select * from $t" | sort
    else
      sqlite3 -batch "$1/database/Bench.db" "select * from $t" | sort
    fi >"$3.$t"
  done
}

run() {  # $1 = label, $2 = aliases.ini text (empty for the embedded default), $3 = ReadAhead, $4 = psql db
  local home
  home="$(mktemp -d /tmp/vp-bench.XXXXXX)"
  export VELMARP_HOME="$home"
  printf '[Database]\r\nDBAlias=Bench\r\nDBType=SQLITE\r\n[Options]\r\nATA_Details=0\r\n%b[Reprocessing]\r\nReadAhead=%s\r\n' "${OPTIONS:-}" "$3" >"$home/VelmarP.ini"
  local joining=0 i
  [ -n "$4" ] && joining=$((${AGENTS:-1} - 1))
  [ "$joining" -gt 0 ] && printf 'ShareRuns=1\r\n' >>"$home/VelmarP.ini"
  printf '%b' "${EXTRA_INI:-}" >>"$home/VelmarP.ini"
  [ -n "$2" ] && printf '%b' "$2" >"$home/aliases.ini"
  "$build/tools/vpdb" init Bench >/dev/null
  # shellcheck disable=SC2086 # SITEGEN_ARGS is a list of options
  "$build/tools/sitegen" generate --staff "$staff" --days "$days" --from "$from" --alias Bench ${SITEGEN_ARGS:-} >/dev/null
  local others=()
  for ((i = 1; i <= joining; i++)); do
    mkdir "$home/agent$i"
    cp "$home/VelmarP.ini" "$home/aliases.ini" "$home/agent$i/"
    VELMARP_HOME="$home/agent$i" VELMARP_MAILBOX="$VELMARP_MAILBOX-$i" "$build/agent/shell/VP_ATA" /S &
    others+=($!)
    VELMARP_HOME="$home/agent$i" VELMARP_MAILBOX="$VELMARP_MAILBOX-$i" "$build/tools/vpmail" send WNM CRV --timeout 60 >/dev/null
  done
  /usr/bin/time -v -o "$home/time-v.txt" "$build/agent/shell/VP_ATA" /S &
  local timer=$! agent
  "$build/tools/vpmail" send WNM CRV --timeout 60 >/dev/null
  agent=$(pgrep -P "$timer" VP_ATA)
  local start end
  start=$(date +%s.%N)
  "$build/tools/vpmail" reprocess --source T --from "$from" --to "$to" \
    --query "select * from cards c, vm_cdext x where c.staff_number=x.staff_number" --timeout 3600 >/dev/null
  end=$(date +%s.%N)
  local peak cpu after
  sleep 1
  after=$(awk '/VmRSS/ {print $2}' "/proc/$agent/status")
  cpu=$(awk -v hz="$(getconf CLK_TCK)" '{printf "%.2f", ($14 + $15) / hz}' "/proc/$agent/stat")
  "$build/tools/vpmail" write END
  wait "$timer" || true
  for ((i = 1; i <= joining; i++)); do
    VELMARP_HOME="$home/agent$i" VELMARP_MAILBOX="$VELMARP_MAILBOX-$i" "$build/tools/vpmail" write END >/dev/null
    wait "${others[$((i - 1))]}" || true
  done
  peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$home/time-v.txt")
  dump "$home" "$4" "$out/$1"
  awk -v l="$1" -v n="$((staff * days))" -v s="$start" -v e="$end" -v p="$peak" -v c="$cpu" -v a="$after" 'BEGIN {
    printf "%-10s %d staff-days in %.2f s: %.0f staff-days/s, peak resident memory %.1f MB, %.1f MB after the run (agent CPU %.2f s in all)\n",
      l, n, e - s, n / (e - s), p / 1024, a / 1024, c }'
  rm -rf "$home"
}

same() {  # $1, $2 = labels of two runs
  local t
  for t in vm_attnd otsap vm_lerea; do
    if cmp -s "$out/$1.$t" "$out/$2.$t"; then
      echo "$1 and $2: $t identical ($(wc -l <"$out/$1.$t") rows)"
    else
      echo "$1 and $2: $t DIFFERS ($(diff "$out/$1.$t" "$out/$2.$t" | grep -c '^[<>]') lines)"
      status=1
    fi
  done
}

paths="${PATHS:-staffday readahead}"
pgdb() {
  psql -h "$PGHOST" -p "${PGPORT:-5432}" -U "${PGUSER:-postgres}" -d postgres -qc "$1 database $2${3:-}" >/dev/null
}

if [ "${SKIP_SQLITE:-0}" != 1 ]; then
  for p in $paths; do
    ahead=1; [ "$p" = staffday ] && ahead=0
    run "sqlite-$p" "" "$ahead" ""
  done
  [ "$paths" = "staffday readahead" ] && same sqlite-staffday sqlite-readahead
fi
if [ -n "${PGHOST:-}" ]; then
  for p in $paths; do
    ahead=1; [ "$p" = staffday ] && ahead=0
    db="vpbench_$$_$p"
    pgdb create "$db"
    run "postgres-$p${AGENTS:+-$AGENTS-agents}" "[Bench]\r\nDriver=POSTGRES\r\nHost=$PGHOST\r\nPort=${PGPORT:-5432}\r\nDatabase=$db\r\nUser=${PGUSER:-postgres}\r\n" "$ahead" "$db"
    pgdb drop "$db" " with (force)"
  done
  [ "$paths" = "staffday readahead" ] && same postgres-staffday postgres-readahead
fi
[ -n "${ROWS_DIR:-}" ] || rm -rf "$out"
exit "$status"
