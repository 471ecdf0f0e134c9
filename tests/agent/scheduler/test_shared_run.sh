#!/usr/bin/env bash
# One turbo run shared by several real agents ([Reprocessing] ShareRuns=1) on one PostgreSQL
# database, each agent in its own program folder with its own mailbox block, in server mode. The
# reference is the run of one agent with sharing off. Then: one agent with sharing on; two agents,
# the joining one killed (kill -9) in the middle of its batch; three agents, one joining agent
# killed the same way. The agent that was asked is paused (SIGSTOP) until the joining agents hold
# batches, so that the work is shared whatever the machine's speed. After each run the sorted
# vm_attnd, otsap and vm_lerea rows equal the reference's (every row was marked before the run,
# so a staff-day left out keeps its mark and differs), approvals are kept, the killed agent's
# batch is taken over, and the launcher's answer is the one of the run alone; with one agent the
# log lines of the run are those of the run alone too. Skipped (77) without a PostgreSQL server.
# usage: test_shared_run.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
if [ -z "${VP_TEST_PG_HOST:-}" ]; then
  echo "no PostgreSQL test server (VP_TEST_PG_HOST): skipped"
  exit 77
fi
staff=600
days=20
from=20261001
to=$(date -d "$from + $((days - 1)) days" +%Y%m%d)
export QT_QPA_PLATFORM=offscreen
work="$(mktemp -d /tmp/vp-shared-run.XXXXXX)"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
db="vp_shared_run_$$"
pg() { psql -h "$VP_TEST_PG_HOST" -p "$VP_TEST_PG_PORT" -U "$VP_TEST_PG_USER" "$@"; }
sql() { pg -d "$db" -qAtc "$1"; }
declare -A pid
cleanup() {
  for p in "${pid[@]:-}"; do
    [ -n "$p" ] && { kill -CONT "$p" 2>/dev/null; kill "$p" 2>/dev/null; } || true
  done
  pg -d postgres -qc "drop database if exists $db with (force)" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

pg -d postgres -qc "create database $db" >/dev/null
aliases="[Shared]\r\nDriver=POSTGRES\r\nHost=$VP_TEST_PG_HOST\r\nPort=$VP_TEST_PG_PORT\r\nDatabase=$db\r\nUser=$VP_TEST_PG_USER\r\n"

folder() {  # $1 = name, $2 = ShareRuns, $3 = ReadAhead, $4 = ATA_Details
  mkdir -p "$work/$1"
  printf '[Database]\r\nDBAlias=Shared\r\n[Options]\r\nATA_Details=%s\r\nOTApprovalAdjust=1\r\n[Reprocessing]\r\nReadAhead=%s\r\nShareRuns=%s\r\n' \
    "$4" "$3" "$2" >"$work/$1/VelmarP.ini"
  printf '%b' "$aliases" >"$work/$1/aliases.ini"
}
mailbox() { echo "/vp-shared-$1-$$"; }
vpmail() {  # $1 = agent, the rest: vpmail's arguments
  local a="$1"
  shift
  VELMARP_HOME="$work/$a" VELMARP_MAILBOX="$(mailbox "$a")" "$build/tools/vpmail" "$@"
}
start() {  # $@ = agents, started in server mode
  local a
  for a in "$@"; do
    rm -f "/dev/shm$(mailbox "$a")"
    (cd "$work/$a" && VELMARP_HOME="$work/$a" VELMARP_MAILBOX="$(mailbox "$a")" exec "$build/agent/shell/VP_ATA" /S) &
    pid[$a]=$!
    vpmail "$a" send WNM CRV --timeout 60 >/dev/null
  done
}
stop() {  # $@ = agents
  local a
  for a in "$@"; do
    vpmail "$a" write END >/dev/null 2>&1 || true
    wait "${pid[$a]}" 2>/dev/null || true
    unset "pid[$a]"
  done
}
killed() {  # $1 = agent
  kill -9 "${pid[$1]}"
  wait "${pid[$1]}" 2>/dev/null || true
  unset "pid[$1]"
}
# The launcher's answer without its time.
reprocess() {  # $1 = agent
  vpmail "$1" reprocess --source T --from "$from" --to "$to" \
    --query "select * from cards c, vm_cdext x where c.staff_number=x.staff_number" --timeout 600 2>&1 |
    grep -v "^vpmail: waiting for the run's end" | sed 's/ in [0-9.]* s$//'
}
# The agent's log lines written since log_mark, without their time.
log_mark() { wc -l <"$work/$1/VP_ATA.Log" >"$work/$1.logmark"; }
log_since() { tail -n +"$(($(cat "$work/$1.logmark") + 1))" "$work/$1/VP_ATA.Log" | cut -c21- | sed 's/ in [0-9.]* s,/ in s,/'; }
mark() {
  sql "update vm_attnd set at_remark='OLD'" >/dev/null
  sql "update otsap set name='OLD'" >/dev/null
  sql "update vm_lerea set late_reason='OLD'" >/dev/null
}
dump() {  # $1 = label
  local t
  for t in vm_attnd otsap vm_lerea; do sql "select * from $t" | sort >"$work/$1.$t"; done
}
# Waits (up to 60 s) until statement gives a count above 0.
until_some() {  # $1 = statement, $2 = what is waited for
  local i
  for i in $(seq 600); do
    [ "$(sql "$1")" -gt 0 ] && return 0
    sleep 0.1
  done
  fail "waited in vain for $2"
  return 1
}
claimed_by() { echo "select count(*) from vm_runbatch where state='claimed' and owner like '%:$1'"; }
check() {  # $1 = label, $2 = the launcher's answer
  local t
  dump "$1"
  for t in vm_attnd otsap vm_lerea; do
    cmp -s "$work/reference.$t" "$work/$1.$t" ||
      fail "$1: $t differs from the run alone ($(diff "$work/reference.$t" "$work/$1.$t" | grep -c '^[<>]') lines)"
  done
  [ "$2" = "$answer" ] || fail "$1: the launcher heard \"$2\", alone \"$answer\""
  [ "$(sql "select count(*) from otsap where ot_approved='Y' and ot_approved_by='HR'")" -eq "$approved" ] ||
    fail "$1: approvals lost"
  [ "$(sql "select count(*) from vm_runbatch") $(sql "select count(*) from vm_run")" = "0 0" ] ||
    fail "$1: the run table still holds the run"
  echo "$1: $(wc -l <"$work/$1.vm_attnd") staff-days as the run alone"
}
# A shared run asked of agent a while the joining agents ($2..) work; $1 is the joining agent
# killed once it holds a batch. The launcher's answer goes to the file shared.answer.
shared() {  # $1 = victim, $2... = joining agents
  local victim="$1" j held
  mark
  reprocess a >"$work/shared.answer" &
  local r=$!
  until_some "select count(*) from vm_run" "the run to be recorded" || true
  kill -STOP "${pid[a]}"
  for j in "${@:2}"; do until_some "$(claimed_by "${pid[$j]}")" "agent $j to claim a batch" || true; done
  sleep 0.3
  held=$(sql "$(claimed_by "${pid[$victim]}")")
  killed "$victim"
  kill -CONT "${pid[a]}"
  wait "$r" || true
  # The batch the victim held was computed by another agent after its lease ran out.
  if [ "$held" -gt 0 ]; then
    cat "$work"/*/VP_ATA.Log | grep -c "taken over, the lease of the agent that had it ran out" >"$work/takeovers" || true
    [ "$(cat "$work/takeovers")" -gt "$takeovers" ] || fail "agent $victim's batch was not taken over"
    takeovers=$(cat "$work/takeovers")
  else
    echo "note: agent $victim had finished its batch when it was killed"
  fi
}
takeovers=0

# The agent that is asked reads ahead and logs the run's steps (about a dozen lines per
# staff-day); the joining agents compute one staff-day at a time, which keeps them inside their
# batch long enough to be killed there.
folder solo 0 1 1
folder a 1 1 1
folder b 1 0 0
folder c 1 0 0
VELMARP_HOME="$work/a" "$build/tools/vpdb" init Shared >/dev/null 2>&1
VELMARP_HOME="$work/a" "$build/tools/sitegen" generate --staff "$staff" --days "$days" --from "$from" --alias Shared >/dev/null 2>&1

# The reference: one agent, sharing off; a first run makes the overtime rows, some are approved.
start solo
reprocess solo >/dev/null
sql "update otsap set ot_approved='Y', ot_approved_by='HR' where staff_number like '%3'" >/dev/null
approved=$(sql "select count(*) from otsap where ot_approved='Y'")
[ "$approved" -gt 0 ] || fail "the site has no overtime to approve"
mark
log_mark solo
answer=$(reprocess solo)
log_since solo >"$work/reference.log"
stop solo
dump reference
grep -q OLD "$work/reference.vm_attnd" && fail "the run alone left staff-days out"

# One agent with sharing on behaves as alone.
start a
mark
log_mark a
check "one agent" "$(reprocess a)"
log_since a >"$work/one.log"
[ "$(wc -l <"$work/reference.log")" -gt "$staff" ] || fail "the run alone logged too little to compare"
cmp -s "$work/reference.log" "$work/one.log" ||
  fail "one agent: its log differs from the run alone's ($(diff "$work/reference.log" "$work/one.log" | grep -c '^[<>]') lines)"

# Two agents, the joining one killed in the middle of its batch.
start b
shared b b
check "two agents, b killed" "$(cat "$work/shared.answer")"

# Three agents, one joining agent killed in the middle of its batch.
start b c
shared c b c
check "three agents, c killed" "$(cat "$work/shared.answer")"

# Three agents, one joining agent frozen (SIGSTOP) for 40 s while it holds a batch: its batch is
# taken over once its lease runs out and its session is ended, so nobody waits for its locks; the
# run ends as the run alone, and the agent that resumes stores and marks nothing of what it lost.
start c
mark
reprocess a >"$work/shared.answer" &
r=$!
until_some "select count(*) from vm_run" "the run to be recorded" || true
kill -STOP "${pid[a]}"
for j in b c; do until_some "$(claimed_by "${pid[$j]}")" "agent $j to claim a batch" || true; done
sleep 0.3
kill -STOP "${pid[c]}"
frozen=$(date +%s.%N)
kill -CONT "${pid[a]}"
wait "$r" || true
echo "frozen agent: the run ended $(echo "$(date +%s.%N) - $frozen" | bc) s after it froze"
sleep "$(echo "40 - ($(date +%s.%N) - $frozen)" | bc | sed 's/^-.*/0/')"
kill -CONT "${pid[c]}"
sleep 2
grep -h "taken over, the lease of the agent that had it ran out. Its session was ended." "$work"/a/VP_ATA.Log \
  "$work"/b/VP_ATA.Log >/dev/null || fail "the frozen agent's batch was not taken over with its session ended"
check "three agents, c frozen 40 s" "$(cat "$work/shared.answer")"
stop a b c

[ "$failures" -eq 0 ] || exit 1
echo "shared run: all checks passed"
