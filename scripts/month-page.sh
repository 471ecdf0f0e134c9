#!/usr/bin/env bash
# The month page and its picture: runs the main job (scripts/run-agent.sh) on a demo site of
# SITE_STAFF staff (16 by default) in a temporary program folder, writes last month's stored
# attendance as one HTML page with monthpage, and renders it with headless Chromium from Debian
# (installed when missing) into docs/month-page.png, or the file named by the first argument.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
picture="${1:-$root/docs/month-page.png}"
build="${BUILD_DIR:-$root/build}"
staff="${SITE_STAFF:-16}"
export VELMARP_HOME="${VELMARP_HOME:-$(mktemp -d)}"

SITE_STAFF="$staff" "$root/scripts/run-agent.sh" >/dev/null
from="$(date -d "$(date +%Y-%m-01) -1 month" +%Y%m%d)"
to="$(date -d "$(date +%Y-%m-01) -1 day" +%Y%m%d)"
page="$VELMARP_HOME/month-$from.html"
"$build/tools/monthpage" --from "$from" --to "$to" --out "$page"
echo "page: $page"

if ! command -v chromium >/dev/null; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends chromium fonts-dejavu-core
fi
# Root may not use Chromium's sandbox; the page is our own, with no script.
sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)
chromium --headless "${sandbox[@]}" --disable-gpu --hide-scrollbars --force-device-scale-factor=1 \
  --window-size="1400,$((420 + 26 * staff))" --screenshot="$picture" "file://$page" 2>/dev/null
echo "picture: $picture"
