#!/usr/bin/env bash
# The main job on the embedded SQLite default: installs what is missing, builds, prepares a
# program folder (default ./site, or $VELMARP_HOME) with VelmarP.ini and the database, starts
# the agent headless in server mode, and stops it once it has started.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build="${BUILD_DIR:-$root/build}"
export VELMARP_HOME="${VELMARP_HOME:-$root/site}"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
mkdir -p "$VELMARP_HOME"
[ -f "$VELMARP_HOME/VelmarP.ini" ] || printf '[Database]\r\nDBAlias=VelmarPlus\r\nDBType=SQLITE\r\n[Options]\r\nATA_Details=11\r\n' >"$VELMARP_HOME/VelmarP.ini"
alias="$(sed -n 's/^[[:space:]]*DBAlias[[:space:]]*=[[:space:]]*//Ip' "$VELMARP_HOME/VelmarP.ini" | tr -d '\r' | head -n 1)"
"$build/tools/vpdb" init "${alias:-VelmarPlus}"

"$build/agent/shell/VP_ATA" /S &
agent=$!
for _ in $(seq 1 100); do
  grep -q "<FormCr> End." "$VELMARP_HOME/VP_ATA.Log" 2>/dev/null && break
  kill -0 "$agent" 2>/dev/null || break
  sleep 0.1
done
kill -TERM "$agent" 2>/dev/null || true
wait "$agent"
echo "--- $VELMARP_HOME/VP_ATA.Log (last lines) ---"
tail -n 20 "$VELMARP_HOME/VP_ATA.Log" | tr -d '\r'
