#!/usr/bin/env bash
# Builds the Debian package of the suite (cpack -G DEB) into the build folder and prints its path.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" >/dev/null
build="${BUILD_DIR:-$root/build}"
cd "$build"
cpack -G DEB >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' CMakeCache.txt)
ls "$build"/velmar-plus-attendance_"$version"_*.deb
