#!/usr/bin/env bash
# Starts the native bottle server on loopback, runs a command with DM_BOTTLE_PORTS set to
# "http,stream,keep,admin", then stops the server. Exits 77 (skipped) when the server binary is
# missing. The tests post and vote faster than people do: the limits on that are off.
# Usage: run_with_server.sh [--private-net] [--hosts FILE] [--bind ADDR] BOTTLE_SERVER COMMAND...
# --bind gives the address the server listens on (default 127.0.0.1; ::1 for a run over IPv6
# alone); the command finds it in DM_BOTTLE_BIND. --hosts runs everything in a mount namespace
# of its own (root only; without it the run is skipped) in which FILE stands for /etc/hosts,
# so that the platform's resolver gives the test's names; the machine's file is not touched.
#
# While the command runs, it can ask for changes by creating a file NAME.req in the folder
# DM_SERVER_CONTROL (a Linux path); the file NAME.done appears when the change is made:
#   stop       the server ends (SIGTERM)
#   start      the server starts again on the same ports with the same database
#   net-down   loopback goes down: packets between the client and the server are lost
#   net-up     loopback comes back
# The two network changes need --private-net: everything then runs in a network namespace of
# its own (root only; without it the run is skipped), with a Wine prefix of its own copied from
# WINEPREFIX, so that the Wine server that makes the sockets is in the namespace too.
set -uo pipefail
if [ "${1:-}" = --private-net ]; then
  shift
  if [ -z "${DM_IN_PRIVATE_NET:-}" ]; then
    if ! unshare -n true 2>/dev/null; then
      echo "run_with_server: no private network namespace here (needs root)"
      exit 77
    fi
    export DM_IN_PRIVATE_NET=1
    exec unshare -n "$0" --private-net "$@"
  fi
  ip link set lo up
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    copy=$(mktemp -d /tmp/dm-netns-wine.XXXXXX)
    cp -a "$WINEPREFIX" "$copy/prefix"
    export WINEPREFIX=$copy/prefix
    trap 'wineserver -k >/dev/null 2>&1; rm -rf "$copy"' EXIT
  fi
  private_net=1
else
  private_net=
fi
if [ "${1:-}" = --hosts ]; then
  hosts=$2
  shift 2
  if [ -z "${DM_IN_PRIVATE_HOSTS:-}" ]; then
    if ! unshare -m true 2>/dev/null; then
      echo "run_with_server: no private mount namespace here (needs root)"
      exit 77
    fi
    export DM_IN_PRIVATE_HOSTS=1
    exec unshare -m "$0" --hosts "$hosts" "$@"
  fi
  mount --bind "$hosts" /etc/hosts || exit 1
fi
bind=127.0.0.1
if [ "${1:-}" = --bind ]; then
  bind=$2
  shift 2
fi
export DM_BOTTLE_BIND=$bind
server=$1
shift
if [ ! -x "$server" ]; then
  echo "run_with_server: no bottle server at $server (build the host tree first)"
  exit 77
fi
dir=$(mktemp -d /tmp/dm-e2e.XXXXXX)
mkdir "$dir/control"
export DM_SERVER_CONTROL=$dir/control

# Starts the server with the given ports (0: any free one) and waits for its ports file.
start_server() {
  rm -f "$dir/ports.txt"
  "$server" --bind "$bind" --http-port "$1" --stream-port "$2" --keep-port "$3" --admin-port "$4" \
    --ports-file "$dir/ports.txt" --db "$dir/bottles.db" --sync normal \
    --post-limit off --post-limit-per-address off --vote-limit off --vote-limit-per-address off \
    >>"$dir/server.log" 2>&1 &
  echo $! >"$dir/server.pid"
  for _ in $(seq 500); do
    [ -s "$dir/ports.txt" ] && grep -q 'stream=' "$dir/ports.txt" && return 0
    sleep 0.01
  done
  return 1
}
stop_server() {
  local p
  p=$(cat "$dir/server.pid" 2>/dev/null) || return 0
  kill "$p" 2>/dev/null
  for _ in $(seq 300); do kill -0 "$p" 2>/dev/null || break; sleep 0.01; done
  kill -9 "$p" 2>/dev/null
  rm -f "$dir/server.pid"
}
port() { tr ' ' '\n' <"$dir/ports.txt" | sed -n "s/^$1=//p"; }

start_server 0 0 0 0
ports="$(port http) $(port stream) $(port keep) $(port admin)"
export DM_BOTTLE_PORTS="$(port http),$(port stream),$(port keep),$(port admin)"

# Answers the command's requests until it ends.
serve_requests() {
  while sleep 0.02; do
    for req in "$DM_SERVER_CONTROL"/*.req; do
      [ -e "$req" ] || continue
      name=$(basename "$req" .req)
      case $name in
        stop) stop_server ;;
        start) start_server $ports ;;
        net-down) [ -n "$private_net" ] && ip link set lo down ;;
        net-up) [ -n "$private_net" ] && ip link set lo up ;;
      esac
      rm -f "$req"
      touch "$DM_SERVER_CONTROL/$name.done"
    done
  done
}
serve_requests &
watcher=$!
trap 'kill $watcher 2>/dev/null; stop_server; wait 2>/dev/null; rm -rf "$dir"; [ -n "${copy:-}" ] && { wineserver -k >/dev/null 2>&1; rm -rf "$copy"; }' EXIT
timeout "${DM_RUN_SECONDS:-120}" "$@"
