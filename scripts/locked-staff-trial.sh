#!/usr/bin/env bash
# What one staff member whose rows another session holds costs a turbo run on PostgreSQL: a site
# of STAFF (300) staff with DAYS (20) days, [Options] LockTimeoutSec=LOCK_SEC (5); one run alone,
# then one while psql holds "select ... for update" on one staff member's vm_attnd rows. During
# each run the launcher's side asks WNM every 100 ms and times the reply. Prints each run's wall
# time, its outcome line and the replies' median, p99 and longest. Needs PGHOST/PGPORT/PGUSER.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
staff="${STAFF:-300}"
days="${DAYS:-20}"
lock_sec="${LOCK_SEC:-5}"
from=20261001
to="$(date -d "$from + $((days - 1)) days" +%Y%m%d)"
: "${PGHOST:?PGHOST, PGPORT and PGUSER name the server}"
pg() { psql -h "$PGHOST" -p "${PGPORT:-5432}" -U "${PGUSER:-postgres}" "$@"; }
export QT_QPA_PLATFORM=offscreen
export VELMARP_MAILBOX="/vp-locked-$$"
home="$(mktemp -d /tmp/vp-locked.XXXXXX)"
export VELMARP_HOME="$home"
db="vplocked_$$"
pg -d postgres -qc "create database $db" >/dev/null
printf '[Database]\r\nDBAlias=Bench\r\nLockTimeoutSec=%s\r\n[Options]\r\nATA_Details=0\r\n' "$lock_sec" >"$home/VelmarP.ini"
printf '[Bench]\r\nDriver=POSTGRES\r\nHost=%s\r\nPort=%s\r\nDatabase=%s\r\nUser=%s\r\n' \
  "$PGHOST" "${PGPORT:-5432}" "$db" "${PGUSER:-postgres}" >"$home/aliases.ini"
"$build/tools/vpdb" init Bench >/dev/null
"$build/tools/sitegen" generate --staff "$staff" --days "$days" --from "$from" --alias Bench >/dev/null
"$build/agent/shell/VP_ATA" /S &
agent=$!
"$build/tools/vpmail" send WNM CRV --timeout 60 >/dev/null
held="$(pg -d "$db" -qAtc "select staff_number from cards order by staff_number offset $((staff / 2)) limit 1")"

poll() {  # times WNM replies every 100 ms into $1 until $2 exists
  sleep 0.5 # the run's request is answered first: the mailbox holds one request at a time
  # Straight on the block (no program started per request, whose start-up would be measured).
  python3 - "/dev/shm$VELMARP_MAILBOX" "$1" "$2" <<'PY'
import mmap, os, sys, time
block, out, done = sys.argv[1:4]
with open(block, "r+b") as f, open(out, "a") as log:
    m = mmap.mmap(f.fileno(), 0)
    while not os.path.exists(done):
        start = time.monotonic()
        m[0:4] = b"WNM\0"
        while m[0:3] != b"CRV" and time.monotonic() - start < 10:
            time.sleep(0.001)
        log.write("%d\n" % ((time.monotonic() - start) * 1000))
        log.flush()
        time.sleep(0.1)
PY
}

trial() {  # $1 = label
  local times="$home/$1.ms" done="$home/$1.done"
  poll "$times" "$done" &
  local poller=$! s e line
  s=$(date +%s.%N)
  line="$("$build/tools/vpmail" reprocess --source T --from "$from" --to "$to" \
    --query "select * from cards c, vm_cdext x where c.staff_number=x.staff_number" --timeout 3600 2>&1 | tail -1 || true)"
  e=$(date +%s.%N)
  touch "$done"
  wait "$poller"
  sort -n "$times" | awk -v l="$1" -v s="$s" -v e="$e" -v line="$line" \
    '{ v[NR] = $1 } END { i = int(NR * 0.99); if (i < 1) i = 1;
      printf "%-7s run %.1f s (%s); WNM replies: %d, median %d ms, p99 %d ms, longest %d ms\n",
        l, e - s, line, NR, v[int((NR + 1) / 2)], v[i], v[NR] }'
}

trial alone
# The other session holds the staff member's rows until it is told to end.
fifo="$home/holder"
mkfifo "$fifo"
pg -d "$db" -q <"$fifo" >/dev/null &
holder=$!
exec 3>"$fifo"
echo "begin; select 1 from vm_attnd where staff_number='$held' for update;" >&3
sleep 1
trial "held($held)"
echo "rollback;" >&3
exec 3>&-
wait "$holder" || true
"$build/tools/vpmail" write END >/dev/null
wait "$agent" || true
[ -n "${KEEP_LOG:-}" ] && cat "$home"/*.Log >"$KEEP_LOG" 2>/dev/null
grep -h -e "not stored" -e "written without" "$home"/*.Log 2>/dev/null | tail -5 || true
pg -d postgres -qc "drop database $db with (force)" >/dev/null
rm -rf "$home"
