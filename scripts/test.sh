#!/usr/bin/env bash
# The test command: installs what is missing, builds, starts PostgreSQL on loopback for the
# database tests, and runs every test through CTest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build="${BUILD_DIR:-$root/build}"

# Assigned first, so that a server that cannot start stops the run here.
pg_env="$("$root/scripts/start-postgres.sh")"
eval "$pg_env"
export VP_TEST_PG_HOST VP_TEST_PG_PORT VP_TEST_PG_USER
trap '"$root/scripts/stop-postgres.sh" "$VP_TEST_PG_DIR"' EXIT

cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600
