#!/usr/bin/env bash
# Starts the native bottle server on loopback, runs a command with DM_BOTTLE_PORTS set to
# "http,stream,keep,admin", then stops the server. Exits 77 (skipped) when the server binary is
# missing. The tests post and vote faster than people do: the limits on that are off.
# Usage: run_with_server.sh BOTTLE_SERVER COMMAND...
set -uo pipefail
server=$1
shift
if [ ! -x "$server" ]; then
  echo "run_with_server: no bottle server at $server (build the host tree first)"
  exit 77
fi
dir=$(mktemp -d /tmp/dm-e2e.XXXXXX)
"$server" --bind 127.0.0.1 --http-port 0 --stream-port 0 --keep-port 0 --admin-port 0 \
  --ports-file "$dir/ports.txt" --db "$dir/bottles.db" --sync normal \
  --post-limit off --post-limit-per-address off --vote-limit off --vote-limit-per-address off \
  >"$dir/server.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 500); do
  [ -s "$dir/ports.txt" ] && grep -q 'stream=' "$dir/ports.txt" && break
  sleep 0.01
done
port() { tr ' ' '\n' <"$dir/ports.txt" | sed -n "s/^$1=//p"; }
export DM_BOTTLE_PORTS="$(port http),$(port stream),$(port keep),$(port admin)"
timeout "${DM_RUN_SECONDS:-120}" "$@"
