#!/usr/bin/env bash
# A live clocking end to end, on the embedded SQLite default: a small demo site (./site-live, or
# $VELMARP_HOME) of the week before the demo day (the last working day before today), ctrlsim as
# controller unit 1 holding one clock record of staff E00001 (card 100001) at 08:15 of that day,
# the agent headless in server mode. As a site's own collector does, ctrlsim also stores the
# clocking where the site's clock data lives (vm_tmclk), which is what the agent recomputes the day
# from. The script plays the launcher: it asks "OLD" until the record comes back as a display
# record, then shows the staff-day the agent stored at once (its in-time is the clocking), what the
# controller received (polls and the "RFA" notice) and closes the agent with "END".
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
build="${BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target VP_ATA ctrlsim ctrlbench sitegen vpdb vpmail -j "$(nproc)" >/dev/null
export VELMARP_HOME="${VELMARP_HOME:-$root/site-live}"
export QT_QPA_PLATFORM=offscreen
export VELMARP_MAILBOX="${VELMARP_MAILBOX:-/VM3MapFile}"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
mkdir -p "$VELMARP_HOME"
printf '[Database]\r\nDBAlias=VelmarPlus\r\nDBType=SQLITE\r\n[Options]\r\nATA_Details=1\r\n' >"$VELMARP_HOME/VelmarP.ini"
day="$(date -d yesterday +%Y%m%d)"
while [ "$(date -d "$day" +%u)" -ge 6 ]; do day="$(date -d "$day -1 day" +%Y%m%d)"; done
"$build/tools/vpdb" init VelmarPlus >/dev/null
"$build/tools/sitegen" generate --staff 10 --days 7 --from "$(date -d "$day -7 days" +%Y%m%d)" >/dev/null
port="${CTRLSIM_PORT:-4000}"
"$build/tools/ctrlbench" units --first-port "$port" --count 1
record="C01${day:2}0815100001"0000
rm -f "$VELMARP_HOME/ctrlsim.log"
"$build/tools/ctrlsim" --port "$port" --log "$VELMARP_HOME/ctrlsim.log" --record "+2000 $record" \
  --clock-table VelmarPlus &
sim=$!
sleep 0.3
"$build/agent/shell/VP_ATA" /S &
agent=$!
trap 'kill "$agent" "$sim" 2>/dev/null || true' EXIT
"$build/tools/vpmail" send WNM CRV --timeout 60 >/dev/null
echo "agent $agent is up; ctrlsim (unit 1, port $port) will answer a poll with $record"
reply=DLO
for _ in $(seq 100); do
  "$build/tools/vpmail" send OLD DLO --timeout 10 >/dev/null
  reply="$("$build/tools/vpmail" read)"
  [ "$reply" != DLO ] && break
  sleep 0.05
done
echo "launcher got: $reply"
sleep 0.5
"$build/tools/vpmail" write END
wait "$agent"
echo
echo "--- the staff-day stored at once ---"
"$build/tools/sitegen" summary --from "$day" --to "$day" --rows 3
sqlite3 -header -column "$VELMARP_HOME/database/VelmarPlus.db" \
  "select at_date, staff_number, name, in_time, out_time, late from vm_attnd where staff_number='E00001'"
echo
echo "--- what unit 1 received and sent (ctrlsim.log, last lines) ---"
grep -v 'RECV \\x01\\x0d\|SENT \\x06\\x0d' "$VELMARP_HOME/ctrlsim.log" | tail -n 7
echo
echo "--- $VELMARP_HOME/VP_ATA.Log (live record lines) ---"
grep -a "FormatClockData\|OLRec" "$VELMARP_HOME/VP_ATA.Log" | tail -n 4 | tr -d '\r'
