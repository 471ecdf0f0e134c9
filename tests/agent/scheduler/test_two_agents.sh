#!/usr/bin/env bash
# Two real agents, each in its own program folder with its own mailbox block, reprocess the same
# month of one attendance database at the same time: on the embedded SQLite file (shared by path)
# and, when VP_TEST_PG_HOST/PORT/USER name a server, on PostgreSQL. Afterwards every staff-day has
# exactly one vm_attnd row, overtime approvals made before the runs are all still there, no
# staff-day has two otsap rows, and neither agent reports a staff-day it could not store.
# Each pairing runs twice: both agents reading batches ahead, and one agent one staff-day at a
# time against one reading ahead.
# usage: test_two_agents.sh BUILD_DIR
set -euo pipefail
build="$1"
staff=150
days=20
from=20261001
to=$(date -d "$from + $((days - 1)) days" +%Y%m%d)
export QT_QPA_PLATFORM=offscreen
work="$(mktemp -d /tmp/vp-two-agents.XXXXXX)"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
agents=()
cleanup() {
  for pid in "${agents[@]:-}"; do [ -n "$pid" ] && kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

sql() {  # $1 = sqlite file or pg database, $2 = kind, $3 = statement
  if [ "$2" = pg ]; then
    psql -h "$VP_TEST_PG_HOST" -p "$VP_TEST_PG_PORT" -U "$VP_TEST_PG_USER" -d "$1" -qAtc "$3"
  else
    sqlite3 -batch "$1" "$3"
  fi
}

folder() {  # $1 = folder, $2 = aliases.ini text, $3 = ReadAhead
  mkdir -p "$1"
  printf '[Database]\r\nDBAlias=Shared\r\nDBType=SQLITE\r\n[Options]\r\nATA_Details=0\r\nOTApprovalAdjust=1\r\n[Reprocessing]\r\nReadAhead=%s\r\n' "$3" >"$1/VelmarP.ini"
  printf '%b' "$2" >"$1/aliases.ini"
}

agent() {  # $1 = folder, $2 = mailbox block; starts the agent in server mode
  (cd "$1" && VELMARP_HOME="$1" VELMARP_MAILBOX="$2" exec "$build/agent/shell/VP_ATA" /S) &
  agents+=($!)
  VELMARP_HOME="$1" VELMARP_MAILBOX="$2" "$build/tools/vpmail" send WNM CRV --timeout 60 >/dev/null
}

reprocess() {  # $1 = folder, $2 = mailbox block
  VELMARP_HOME="$1" VELMARP_MAILBOX="$2" "$build/tools/vpmail" reprocess --source T --from "$from" --to "$to" \
    --query "select * from cards c, vm_cdext x where c.staff_number=x.staff_number" --timeout 600 >/dev/null
}

stop_agents() {
  local a
  for a in "$@"; do VELMARP_HOME="$work/$a" VELMARP_MAILBOX="/vp-two-$a-$$" "$build/tools/vpmail" write END >/dev/null || true; done
  for pid in "${agents[@]}"; do wait "$pid" || true; done
  agents=()
}

pairing() {  # $1 = label, $2 = kind (sqlite|pg), $3 = aliases text, $4 = db handle, $5/$6 = ReadAhead of A/B
  local label="$1" kind="$2" aliases="$3" db="$4"
  rm -rf "$work/a" "$work/b"
  folder "$work/a" "$aliases" "$5"
  folder "$work/b" "$aliases" "$6"
  VELMARP_HOME="$work/a" "$build/tools/vpdb" init Shared >/dev/null 2>&1
  VELMARP_HOME="$work/a" "$build/tools/sitegen" generate --staff "$staff" --days "$days" --from "$from" --alias Shared >/dev/null 2>&1
  # A first run makes the overtime rows; some of them are then approved by hand.
  agent "$work/a" "/vp-two-a-$$"
  reprocess "$work/a" "/vp-two-a-$$"
  stop_agents a
  sql "$db" "$kind" "update otsap set ot_approved='Y', ot_approved_by='HR' where staff_number like '%3'"
  local approved
  approved=$(sql "$db" "$kind" "select count(*) from otsap where ot_approved='Y'")
  [ "$approved" -gt 0 ] || fail "$label: the site has no overtime to approve"
  rm -f "$work/a/VuzIzov.log" "$work/b/VuzIzov.log"

  agent "$work/a" "/vp-two-a-$$"
  agent "$work/b" "/vp-two-b-$$"
  reprocess "$work/a" "/vp-two-a-$$" & local ra=$!
  reprocess "$work/b" "/vp-two-b-$$" & local rb=$!
  wait "$ra" || fail "$label: agent A's run did not answer"
  wait "$rb" || fail "$label: agent B's run did not answer"
  stop_agents a b

  local rows twice approved_after otsap_twice
  rows=$(sql "$db" "$kind" "select count(*) from vm_attnd")
  twice=$(sql "$db" "$kind" "select count(*) from (select staff_number, at_date from vm_attnd group by staff_number, at_date having count(*) > 1) d")
  approved_after=$(sql "$db" "$kind" "select count(*) from otsap where ot_approved='Y' and ot_approved_by='HR'")
  otsap_twice=$(sql "$db" "$kind" "select count(*) from (select staff_number, at_date from otsap group by staff_number, at_date having count(*) > 1) d")
  [ "$rows" -eq $((staff * days)) ] || fail "$label: $rows vm_attnd rows, $((staff * days)) staff-days"
  [ "$twice" -eq 0 ] || fail "$label: $twice staff-days with two vm_attnd rows"
  [ "$approved_after" -eq "$approved" ] || fail "$label: $approved approvals before, $approved_after after"
  [ "$otsap_twice" -eq 0 ] || fail "$label: $otsap_twice staff-days with two otsap rows"
  local f
  for f in "$work/a/VuzIzov.log" "$work/b/VuzIzov.log"; do
    [ -f "$f" ] || continue
    if grep -E "could not be stored|database is locked|<SavetoAttendFile>|<RunSQL>" "$f" >/dev/null; then
      fail "$label: $(basename "$(dirname "$f")") logged failures:"
      grep -E "could not be stored|database is locked|<SavetoAttendFile>|<RunSQL>" "$f" | head -5
    fi
  done
  # Neither waits for the other while holding what the other waits for (the server would end
  # one of them, and its batch would be computed again).
  if grep -h "deadlock detected" "$work/a/VP_ATA.Log" "$work/b/VP_ATA.Log" 2>/dev/null | head -2 | grep .; then
    fail "$label: the agents waited on each other in a circle"
  fi
  echo "$label: $rows staff-days, $approved approvals kept"
}

kills() {  # $1 = label, $2 = kind, $3 = aliases text, $4 = db handle, $5 = ReadAhead
  local label="$1" kind="$2" aliases="$3" db="$4"
  rm -rf "$work/a"
  folder "$work/a" "$aliases" "$5"
  VELMARP_HOME="$work/a" "$build/tools/vpdb" init Shared >/dev/null 2>&1
  VELMARP_HOME="$work/a" "$build/tools/sitegen" generate --staff "$staff" --days "$days" --from "$from" --alias Shared >/dev/null 2>&1
  agent "$work/a" "/vp-two-a-$$"
  reprocess "$work/a" "/vp-two-a-$$"
  stop_agents a
  # Marks on every stored row tell the old rows from the new ones.
  sql "$db" "$kind" "update vm_attnd set at_remark='OLD'" >/dev/null
  sql "$db" "$kind" "update otsap set name='OLD'" >/dev/null
  local k
  for k in 1 2 3 4 5; do
    agent "$work/a" "/vp-two-a-$$"
    VELMARP_HOME="$work/a" VELMARP_MAILBOX="/vp-two-a-$$" "$build/tools/vpmail" reprocess --source T --from "$from" \
      --to "$to" --query "select * from cards c, vm_cdext x where c.staff_number=x.staff_number" --timeout 60 \
      >/dev/null 2>&1 &
    local r=$!
    sleep "0.$((RANDOM % 9 + 1))"
    kill -9 "${agents[0]}" 2>/dev/null || true
    wait "${agents[0]}" 2>/dev/null || true
    agents=()
    kill "$r" 2>/dev/null || true
    wait "$r" 2>/dev/null || true
    rm -f "/dev/shm/vp-two-a-$$"
  done
  local rows twice mixed
  rows=$(sql "$db" "$kind" "select count(*) from vm_attnd")
  twice=$(sql "$db" "$kind" "select count(*) from (select staff_number, at_date from vm_attnd group by staff_number, at_date having count(*) > 1) d")
  mixed=$(sql "$db" "$kind" "select count(*) from vm_attnd a join otsap o on o.staff_number=a.staff_number and o.at_date=a.at_date where (a.at_remark='OLD') <> (o.name='OLD')")
  [ "$rows" -eq $((staff * days)) ] || fail "$label: $rows vm_attnd rows after the kills, $((staff * days)) staff-days"
  [ "$twice" -eq 0 ] || fail "$label: $twice staff-days with two vm_attnd rows after the kills"
  [ "$mixed" -eq 0 ] || fail "$label: $mixed staff-days with old and new rows mixed"
  echo "$label: 5 kills, $rows staff-days each with its old or its new rows"
}

for ahead in "1 1" "0 1"; do
  set -- $ahead
  pairing "sqlite ReadAhead=$1/$2" sqlite "[Shared]\r\nDriver=SQLITE\r\nPath=$work/shared.db\r\n" "$work/shared.db" "$1" "$2"
  rm -f "$work/shared.db"
  if [ -n "${VP_TEST_PG_HOST:-}" ]; then
    db="vp_two_agents_$$"
    psql -h "$VP_TEST_PG_HOST" -p "$VP_TEST_PG_PORT" -U "$VP_TEST_PG_USER" -d postgres -qc "create database $db" >/dev/null
    pairing "postgres ReadAhead=$1/$2" pg "[Shared]\r\nDriver=POSTGRES\r\nHost=$VP_TEST_PG_HOST\r\nPort=$VP_TEST_PG_PORT\r\nDatabase=$db\r\nUser=$VP_TEST_PG_USER\r\n" "$db" "$1" "$2"
    psql -h "$VP_TEST_PG_HOST" -p "$VP_TEST_PG_PORT" -U "$VP_TEST_PG_USER" -d postgres -qc "drop database $db with (force)" >/dev/null
  fi
done
for ahead in 1 0; do
  kills "sqlite kill -9 ReadAhead=$ahead" sqlite "[Shared]\r\nDriver=SQLITE\r\nPath=$work/shared.db\r\n" "$work/shared.db" "$ahead"
  rm -f "$work/shared.db"
  if [ -n "${VP_TEST_PG_HOST:-}" ]; then
    db="vp_two_agents_k$$"
    psql -h "$VP_TEST_PG_HOST" -p "$VP_TEST_PG_PORT" -U "$VP_TEST_PG_USER" -d postgres -qc "create database $db" >/dev/null
    kills "postgres kill -9 ReadAhead=$ahead" pg "[Shared]\r\nDriver=POSTGRES\r\nHost=$VP_TEST_PG_HOST\r\nPort=$VP_TEST_PG_PORT\r\nDatabase=$db\r\nUser=$VP_TEST_PG_USER\r\n" "$db" "$ahead"
    psql -h "$VP_TEST_PG_HOST" -p "$VP_TEST_PG_PORT" -U "$VP_TEST_PG_USER" -d postgres -qc "drop database $db with (force)" >/dev/null
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "two agents: all checks passed"
