#!/usr/bin/env bash
# Starts a throw-away PostgreSQL server on loopback in a temporary data directory and prints the
# shell assignments that tell the tests where it is (VP_TEST_PG_HOST, VP_TEST_PG_PORT,
# VP_TEST_PG_USER, VP_TEST_PG_DIR). Runs the server as the "postgres" user when started as root.
# Stop it with: scripts/stop-postgres.sh "$VP_TEST_PG_DIR"
set -euo pipefail
bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
[ -x "$bin/initdb" ] || { echo "PostgreSQL server binaries not found" >&2; exit 1; }
port="${VP_TEST_PG_PORT:-55432}"
dir="$(mktemp -d /tmp/vp-pg.XXXXXX)"
chmod 755 "$dir"
# A server that does not start leaves nothing behind but what its log said.
trap 'cat "$dir"/*.log >&2 2>/dev/null; rm -rf "$dir"' ERR
as=()
if [ "$(id -u)" -eq 0 ]; then
  chown postgres "$dir"
  as=(runuser -u postgres --)
fi
"${as[@]}" "$bin/initdb" -D "$dir/data" -A trust -U postgres --no-sync >"$dir/initdb.log" 2>&1
"${as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
  -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200" start >/dev/null
echo "VP_TEST_PG_HOST=127.0.0.1"
echo "VP_TEST_PG_PORT=$port"
echo "VP_TEST_PG_USER=postgres"
echo "VP_TEST_PG_DIR=$dir"
