#!/usr/bin/env bash
# Benchmark of the served month view: a site of STAFF staff (2000) with DAYS days (31) of
# clockings, computed by the real agent (one turbo reprocess through its mailbox), then
# "monthpage serve" on it: the month page of all staff (RUNS times, 5), the grid's JSON, and the
# explanation of SAMPLES (200) random staff-days, of which the p50, p99 and largest time are
# printed. On the embedded SQLite default, and with a PostgreSQL server given by PGHOST/PGPORT
# (and PGUSER) there too. Times are those curl measures from request to last byte.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
staff="${STAFF:-2000}"
days="${DAYS:-31}"
from="${FROM:-20261001}"
to="$(date -d "$from + $((days - 1)) days" +%Y%m%d)"
runs="${RUNS:-5}"
samples="${SAMPLES:-200}"
export QT_QPA_PLATFORM=offscreen
# A mailbox block of its own, so that an agent of another run on this machine is not disturbed.
export VELMARP_MAILBOX="/vp-monthview-bench-$$"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"

percentile() {  # $1 = file of seconds, one a line; $2 = percent
  sort -n "$1" | awk -v p="$2" '{ v[NR] = $1 } END { i = int((NR * p + 99) / 100); if (i < 1) i = 1; printf "%.0f ms", v[i] * 1000 }'
}

run() {  # $1 = label, $2 = aliases.ini text (empty for the embedded default)
  local home server port i
  home="$(mktemp -d /tmp/vp-monthview-bench.XXXXXX)"
  export VELMARP_HOME="$home"
  printf '[Database]\r\nDBAlias=Bench\r\nDBType=SQLITE\r\n[Options]\r\nATA_Details=0\r\n' >"$home/VelmarP.ini"
  [ -n "$2" ] && printf '%b' "$2" >"$home/aliases.ini"
  "$build/tools/vpdb" init Bench >/dev/null
  "$build/tools/sitegen" generate --staff "$staff" --days "$days" --from "$from" --alias Bench >/dev/null
  "$build/agent/shell/VP_ATA" /S >/dev/null 2>&1 &
  local agent=$!
  "$build/tools/vpmail" send WNM CRV --timeout 60 >/dev/null
  "$build/tools/vpmail" reprocess --source T --from "$from" --to "$to" \
    --query "select * from cards c, vm_cdext x where c.staff_number=x.staff_number" --timeout 3600 >/dev/null
  "$build/tools/vpmail" write END >/dev/null
  wait "$agent" || true

  "$build/tools/monthpage" serve --alias Bench --port 0 >"$home/serve.out" 2>&1 &
  server=$!
  for i in $(seq 50); do grep -q "serving" "$home/serve.out" && break; sleep 0.1; done
  port="$(sed -n 's|.*http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$home/serve.out")"
  local base="http://127.0.0.1:$port"
  : >"$home/month.txt"
  for i in $(seq "$runs"); do
    curl -s -o "$home/month.html" -w '%{time_total}\n' "$base/?from=$from&to=$to" >>"$home/month.txt"
  done
  local cells
  cells=$(grep -o '<td class="d ' "$home/month.html" | wc -l)
  local json
  json=$(curl -s -o /dev/null -w '%{time_total}' "$base/api/month?from=$from&to=$to")
  mapfile -t numbers < <(grep -o 'data-s="[^"]*"' "$home/month.html" | sort -u | sed 's/data-s="\(.*\)"/\1/')
  : >"$home/day.txt"
  for i in $(seq "$samples"); do
    local s="${numbers[RANDOM % ${#numbers[@]}]}"
    local d
    d="$(date -d "$from + $((RANDOM % days)) days" +%Y%m%d)"
    curl -s -o /dev/null -w '%{time_total}\n' "$base/api/day?staff=$s&date=$d" >>"$home/day.txt"
  done
  kill "$server"
  wait "$server" 2>/dev/null || true
  echo "$1: month page of ${#numbers[@]} staff x $days days ($cells cells): best $(percentile "$home/month.txt" 1)," \
    "worst $(percentile "$home/month.txt" 100) of $runs; grid JSON $(awk -v t="$json" 'BEGIN { printf "%.0f ms", t * 1000 }')"
  echo "$1: day explanation, $samples random staff-days: p50 $(percentile "$home/day.txt" 50)," \
    "p99 $(percentile "$home/day.txt" 99), largest $(percentile "$home/day.txt" 100)"
  rm -rf "$home"
}

run sqlite ""
if [ -n "${PGHOST:-}" ]; then
  db="vpmonthview_$$"
  psql -h "$PGHOST" -p "${PGPORT:-5432}" -U "${PGUSER:-postgres}" -d postgres -qc "create database $db" >/dev/null
  run postgres "[Bench]\r\nDriver=POSTGRES\r\nHost=$PGHOST\r\nPort=${PGPORT:-5432}\r\nDatabase=$db\r\nUser=${PGUSER:-postgres}\r\n"
  psql -h "$PGHOST" -p "${PGPORT:-5432}" -U "${PGUSER:-postgres}" -d postgres -qc "drop database $db with (force)" >/dev/null
fi
