#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need. Idempotent: apt-get update runs
# only when a package is missing.
set -euo pipefail

packages=(
  cmake g++ make pkgconf
  qt6-base-dev qt6-qpa-plugins libqt6sql6-sqlite libqt6sql6-psql libsqlite3-dev libpq-dev
  qt6-httpserver-dev qt6-websockets-dev
  libgtest-dev dpkg-dev help2man lintian
  pxlib-dev
  postgresql sqlite3
  chromium
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
