#!/usr/bin/env bash
# The live clock path, measured (a benchmark, not a test): a demo site of BENCH_STAFF staff, the
# agent headless in server mode with ctrlsim as unit 1 and ctrlbench as the launcher asking "OLD"
# every 50 ms. Prints the latency from ctrlsim sending a record to the stored vm_attnd row and to
# the "DLO" answer (one record per staff member), then the idle agent's CPU share with 8 units,
# then the same latency with 8 units of which unit 1 closes every connection and unit 2 floods
# (BENCH_FAULT_RECORDS records of the healthy units 3-8), and how long "END" takes to end that agent.
# BENCH_FAULTS replaces the faults ("1:refuse 2:flood", "1:hang 2:chatter=200", ...).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
build="${BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target VP_ATA ctrlsim ctrlbench sitegen vpdb vpmail -j "$(nproc)" >/dev/null
staff="${BENCH_STAFF:-200}"
export VELMARP_HOME="$(mktemp -d)" QT_QPA_PLATFORM=offscreen
# A mailbox of its own, so that other agents on the machine do not answer the requests.
export VELMARP_MAILBOX="/VM3MapFile-bench-$$"
echo "site: $VELMARP_HOME"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$VELMARP_HOME}"
printf '[Database]\r\nDBAlias=VelmarPlus\r\nDBType=SQLITE\r\n' >"$VELMARP_HOME/VelmarP.ini"
"$build/tools/vpdb" init VelmarPlus >/dev/null
"$build/tools/sitegen" generate --staff "$staff" --days 1 --from 20261102 >/dev/null
# BENCH_PORT: the first of the ports ctrlsim listens on (it needs this one and the 16 after it);
# a random one from 20000 up otherwise.
port="${BENCH_PORT:-$((20000 + RANDOM % 20000))}"
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; [ -n "${BENCH_KEEP:-}" ] || rm -rf "$VELMARP_HOME"' EXIT

"$build/tools/ctrlbench" units --first-port "$port" --count 1
mkfifo "$VELMARP_HOME/feed"
"$build/tools/ctrlsim" --stdin --stamps --port "$port" --log "$VELMARP_HOME/sim.log" <"$VELMARP_HOME/feed" >/dev/null &
pids=($!)
"$build/tools/ctrlbench" latency --sim-log "$VELMARP_HOME/sim.log" --records "$staff" --date 20261102 \
  >"$VELMARP_HOME/feed" &
bench=$!
sleep 0.5
"$build/agent/shell/VP_ATA" /S &
agent=$!
pids+=("$agent")
wait "$bench"
"$build/tools/vpmail" write END
wait "$agent" || true
kill "${pids[@]}" 2>/dev/null || true

port=$((port + 1))
"$build/tools/ctrlsim" --units 8 --port "$port" >/dev/null &
pids=($!)
"$build/tools/ctrlbench" units --first-port "$port" --count 8
"$build/agent/shell/VP_ATA" /S &
agent=$!
pids+=("$agent")
sleep 5
"$build/tools/ctrlbench" idle --pid "$agent" --seconds "${BENCH_IDLE_SECONDS:-30}"
"$build/tools/vpmail" write END
wait "$agent" || true

port=$((port + 8))
mkfifo "$VELMARP_HOME/feed-faults"
faults=()
for fault in ${BENCH_FAULTS:-1:close 2:flood}; do faults+=(--misbehave "$fault"); done
"$build/tools/ctrlsim" --stdin --stamps --units 8 --port "$port" "${faults[@]}" \
  --log "$VELMARP_HOME/sim-faults.log" <"$VELMARP_HOME/feed-faults" >/dev/null &
pids=($!)
"$build/tools/ctrlbench" units --first-port "$port" --count 8
sqlite3 "$VELMARP_HOME/database/VelmarPlus.db" "delete from vm_attnd"
"$build/tools/ctrlbench" latency --sim-log "$VELMARP_HOME/sim-faults.log" --date 20261102 \
  --records "$(( ${BENCH_FAULT_RECORDS:-100} < staff ? ${BENCH_FAULT_RECORDS:-100} : staff ))" \
  >"$VELMARP_HOME/feed-faults" &
bench=$!
sleep 0.5
"$build/agent/shell/VP_ATA" /S &
agent=$!
pids+=("$agent")
echo "8 units, faulty: ${BENCH_FAULTS:-1:close 2:flood}" >&2
wait "$bench"
started=$(date +%s%N)
"$build/tools/vpmail" write END
status=0
wait "$agent" || status=$?
echo "END with the faulty units: exit status $status after $(( ($(date +%s%N) - started) / 1000000 )) ms" >&2
echo "sessions cut off for flooding: $(grep -ac 'bytes in one exchange, session cut off' "$VELMARP_HOME/VP_ATA.Log")," \
  "unit 1 connected $(grep -c ' 1 CONN' "$VELMARP_HOME/sim-faults.log") times" >&2
