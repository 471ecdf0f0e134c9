#!/usr/bin/env bash
# The agent window's picture: runs the main job (scripts/run-agent.sh) on a demo site of
# SITE_STAFF staff (16 by default) in a temporary program folder with the agent on a virtual X
# display (Xvfb, installed when missing), and saves the window as the run ends (its end-of-run
# line and the idle display) into docs/agent-window.png, or the file named by the first argument.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
picture="${1:-$root/docs/agent-window.png}"
export VELMARP_HOME="${VELMARP_HOME:-$(mktemp -d)}"

if ! command -v xvfb-run >/dev/null; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends xvfb xauth fonts-dejavu-core
fi
rm -f "$picture"
SITE_STAFF="${SITE_STAFF:-16}" QT_QPA_PLATFORM=xcb VP_ATA_SCREENSHOT="$picture" \
  xvfb-run -a -s "-screen 0 800x600x24" "$root/scripts/run-agent.sh" >/dev/null
[ -s "$picture" ] || { echo "no picture was saved" >&2; exit 1; }
echo "picture: $picture"
