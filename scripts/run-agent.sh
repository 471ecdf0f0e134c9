#!/usr/bin/env bash
# The main job on the embedded SQLite default: installs what is missing, builds, prepares a
# program folder (./site, or $VELMARP_HOME) with its settings and database, generates a demo site
# (SITE_STAFF staff, last month), starts the agent headless, asks it through the mailbox for a
# turbo reprocess of that month, waits for the run's end, prints a summary of the stored
# attendance and closes the agent with "END".
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
echo "== Debian packages the build needs"
"$root/scripts/install-deps.sh"
# Only the four programs of this job (the tests are built by scripts/test.sh); the first build
# takes minutes, and the build's progress lines show how far it is.
echo "== building VP_ATA, vpdb, sitegen and vpmail"
"$root/scripts/build.sh" VP_ATA vpdb sitegen vpmail
build="${BUILD_DIR:-$root/build}"
# The job's own folder ./site is generated afresh on every run; a folder given in VELMARP_HOME is
# only generated into while it holds no staff and no results (sitegen refuses otherwise).
force=()
[ -n "${VELMARP_HOME:-}" ] || force=(--force)
export VELMARP_HOME="${VELMARP_HOME:-$root/site}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
mkdir -p "$VELMARP_HOME"
[ -f "$VELMARP_HOME/VelmarP.ini" ] ||
  printf '[Database]\r\nDBAlias=VelmarPlus\r\nDBType=SQLITE\r\n[Options]\r\nATA_Details=1\r\n' >"$VELMARP_HOME/VelmarP.ini"

from="$(date -d "$(date +%Y-%m-01) -1 month" +%Y%m%d)"
to="$(date -d "$(date +%Y-%m-01) -1 day" +%Y%m%d)"
days=$(( ($(date -d "$to" +%s) - $(date -d "$from" +%s)) / 86400 + 1 ))
echo "== demo site in $VELMARP_HOME: ${SITE_STAFF:-40} staff, $from to $to"
"$build/tools/vpdb" init VelmarPlus
"$build/tools/sitegen" generate --staff "${SITE_STAFF:-40}" --days "$days" --from "$from" "${force[@]}"

"$build/agent/shell/VP_ATA" /S &
agent=$!
trap 'kill -TERM "$agent" 2>/dev/null || true' EXIT
"$build/tools/vpmail" send WNM CRV --timeout 60 >/dev/null
echo "agent $agent is up; reprocessing $from to $to"
"$build/tools/vpmail" reprocess --source T --from "$from" --to "$to" \
  --query "select * from cards c, vm_cdext x where c.staff_number=x.staff_number" --timeout 1800
"$build/tools/vpmail" write END
wait "$agent"
trap - EXIT
echo
"$build/tools/sitegen" summary --from "$from" --to "$to" --rows 15
echo
echo "--- $VELMARP_HOME/VP_ATA.Log (last lines) ---"
tail -n 5 "$VELMARP_HOME/VP_ATA.Log" | tr -d '\r'
