#!/usr/bin/env bash
# Benchmark of the main job: a site of STAFF staff (2000) with DAYS days (31) of clockings, one
# turbo reprocess of the month through the real agent and its mailbox. Prints staff-days per
# second and the agent's peak resident memory. With a PostgreSQL server given by PGHOST/PGPORT
# (and PGUSER), the same run is made there too.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
staff="${STAFF:-2000}"
days="${DAYS:-31}"
from="${FROM:-20261001}"
to="$(date -d "$from + $((days - 1)) days" +%Y%m%d)"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"

run() {  # $1 = label, $2 = aliases.ini text (empty for the embedded default)
  local home
  home="$(mktemp -d /tmp/vp-bench.XXXXXX)"
  export VELMARP_HOME="$home"
  printf '[Database]\r\nDBAlias=Bench\r\nDBType=SQLITE\r\n[Options]\r\nATA_Details=0\r\n' >"$home/VelmarP.ini"
  [ -n "$2" ] && printf '%b' "$2" >"$home/aliases.ini"
  "$build/tools/vpdb" init Bench >/dev/null
  "$build/tools/sitegen" generate --staff "$staff" --days "$days" --from "$from" --alias Bench >/dev/null
  "$build/agent/shell/VP_ATA" /S &
  local agent=$!
  "$build/tools/vpmail" send WNM CRV --timeout 60 >/dev/null
  local start end
  start=$(date +%s.%N)
  "$build/tools/vpmail" reprocess --source T --from "$from" --to "$to" \
    --query "select * from cards c, vm_cdext x where c.staff_number=x.staff_number" --timeout 3600 >/dev/null
  end=$(date +%s.%N)
  local peak cpu
  peak=$(awk '/VmHWM/ {print $2}' "/proc/$agent/status")
  cpu=$(awk -v hz="$(getconf CLK_TCK)" '{printf "%.2f", ($14 + $15) / hz}' "/proc/$agent/stat")
  "$build/tools/vpmail" write END
  wait "$agent" || true
  awk -v l="$1" -v n="$((staff * days))" -v s="$start" -v e="$end" -v p="$peak" -v c="$cpu" 'BEGIN {
    printf "%-10s %d staff-days in %.2f s: %.0f staff-days/s, peak resident memory %.1f MB (agent CPU %.2f s in all)\n",
      l, n, e - s, n / (e - s), p / 1024, c }'
  rm -rf "$home"
}

run sqlite ""
if [ -n "${PGHOST:-}" ]; then
  db="vpbench_$$"
  psql -h "$PGHOST" -p "${PGPORT:-5432}" -U "${PGUSER:-postgres}" -d postgres -qc "create database $db" >/dev/null
  run postgres "[Bench]\r\nDriver=POSTGRES\r\nHost=$PGHOST\r\nPort=${PGPORT:-5432}\r\nDatabase=$db\r\nUser=${PGUSER:-postgres}\r\n"
  psql -h "$PGHOST" -p "${PGPORT:-5432}" -U "${PGUSER:-postgres}" -d postgres -qc "drop database $db with (force)" >/dev/null
fi
