#!/usr/bin/env bash
# scripts/run --cluster 3, headless, twice in a run folder of its own. The first time: its
# PostgreSQL, three nodes and HAProxy come up, Drifmar connects through the proxy (its settings
# name the proxy's ports, its stream is a connection to the proxy and a node accepted it), a
# bottle posted straight to the HTTP port of a node that does not hold Drifmar's stream is
# played by Drifmar's viewer, and SIGTERM stops everything, leaving no process and no port.
# The second time: the database and the proxy's ports of the first run are kept, and SIGINT
# stops everything with exit code 0.
# Usage: tests/scripts/run_cluster_test.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/processes.sh
. tests/scripts/run_checks.sh
build=${1:-build}
dir=$(mktemp -d /tmp/dm-run-cluster-test.XXXXXX)
chmod 755 "$dir"  # the database belongs to nobody when the tests run as root
run=$dir/run
cfg=$run/app/Drifmar_cfg.txt
mark=DM_RUN_TEST=$dir
run_pid=

say() { echo "run cluster test: $*"; }
fail() {
  echo "run cluster test: FAILED: $*" >&2
  for log in "$dir"/out-*.log "$run"/node*.log "$run"/haproxy.log; do
    [ -f "$log" ] && tail -n 40 "$log" | sed "s|^|  $(basename "$log"): |" >&2
  done
  exit 1
}
cleanup() {
  if [ -n "$run_pid" ] && alive "$run_pid"; then kill -TERM "$run_pid" 2>/dev/null || true; sleep 3; fi
  local pid
  for pid in $(pids_with_env "$mark"); do kill -KILL "$pid" 2>/dev/null || true; done
  [ -n "${DM_RUN_TEST_KEEP:-}" ] && cp -r "$dir" "$DM_RUN_TEST_KEEP"
  rm -rf "$dir"
}
trap cleanup EXIT

start() {
  log=$dir/out-$1.log
  env -u DISPLAY --default-signal=INT "$mark" scripts/run "$build" --run-dir "$run" --seconds 300 --cluster 3 \
    --no-demo >"$log" 2>&1 &
  run_pid=$!
}
setting() { grep -a "^$1 = " "$cfg" | head -n 1 | tr -d '\r' | sed "s/^$1 = //"; }
kept() { grep -o "$1=[0-9]*" "$run/cluster-ports" | cut -d= -f2; }
node_port() { grep -o "$2=[0-9]*" "$run/cluster/node$1.ports" | cut -d= -f2; }
pg_port() { sed -n 's/.*PostgreSQL on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$log"; }
# Drifmar's stream: a connection of a Wine process to the proxy's stream port.
wine_stream_through_proxy() {
  ss -Htnp state established "( dport = :$(kept stream) )" 2>/dev/null | grep -q 'wine\|Drifmar\|preloader'
}
stream_node() {
  local n
  for n in 0 1 2; do
    if grep -q 'stream: .* accepted' "$run/node$n.log"; then echo "$n"; fi
  done
}
joined_somewhere() { grep -q 'setChannels: user#.* joined' "$run"/node*.log; }
# The viewer window: a 240 x 80 window of the display, shown while it plays.
viewer_ids() { xwininfo -root -tree 2>/dev/null | awk '/ 240x80\+/ { print $1 }'; }
viewer_shown() {
  local id
  for id in $(viewer_ids); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && return 0
  done
  return 1
}
viewer_hidden() { [ -n "$(viewer_ids)" ] && ! viewer_shown; }

# stop SIGNAL CODE: as in run_test.sh, for everything of the cluster too.
stop() {
  local ports_held=("tcp $(kept http)" "tcp $(kept stream)" "tcp $(pg_port)") n
  for n in 0 1 2; do ports_held+=("tcp $(node_port $n http)" "tcp $(node_port $n stream)" "udp $(node_port $n keep)"); done
  kill -"$1" "$run_pid"
  for _ in $(seq 400); do alive "$run_pid" || break; sleep 0.1; done
  alive "$run_pid" && fail "scripts/run still runs 40 s after SIG$1"
  local rc=0
  wait "$run_pid" || rc=$?
  run_pid=
  [ "$rc" = "$2" ] || fail "scripts/run ended with $rc after SIG$1, not $2"
  logged "run: stopped HAProxy, the 3 nodes, PostgreSQL" || fail "scripts/run did not say that it stopped the cluster"
  local left
  # Each entry is "PROTO PORT": split into its two words on purpose.
  left=$(run_leftovers "$mark" "$run" "$display" ${ports_held[@]})
  [ -z "$left" ] || fail "left behind after SIG$1:"$'\n  '"${left//$'\n'/$'\n  '}"
}

# 1. A new run folder: the cluster, Drifmar through the proxy, a bottle from a node.
start first
wait_for 60 "HAProxy in front of the nodes" logged "run: HAProxy on 127.0.0.1"
logged "making the database cluster" || fail "the first cluster run did not make its database cluster"
[ "$(stat -c %U "$run/cluster/postgres")" = "$( ((EUID == 0)) && echo nobody || id -un)" ] ||
  fail "the database cluster belongs to $(stat -c %U "$run/cluster/postgres")"
[ "$(stat -c %a "$run/cluster/pgpass")" = 600 ] || fail "the password file is readable by others"
grep -q 'BOTTLE_\|password' "$run/haproxy.log" "$run"/node*.log && fail "a log names a setting or the password"
wait_for 90 "Drifmar window" logged "window is up"
display=$(sed -n 's/.*under Xvfb on :\([0-9]*\).*/\1/p' "$log")
export DISPLAY=:$display XAUTHORITY=$run/Xauthority
[ "$(setting SLPP.HttpPort)" = "$(kept http)" ] || fail "SLPP.HttpPort is $(setting SLPP.HttpPort), not the proxy's $(kept http)"
[ "$(setting SLPP.StreamPort)" = "$(kept stream)" ] || fail "SLPP.StreamPort is not the proxy's $(kept stream)"
[ "$(setting KEEP.Port)" = "$(node_port 0 keep)" ] || fail "KEEP.Port is not node 0's keep-alive port"
wait_for 30 "stream of Drifmar through the proxy" wine_stream_through_proxy
wait_for 10 "stream accepted by a node" test -n "$(stream_node)"
wait_for 15 "setChannels of Drifmar on a node" joined_somewhere
holder=$(stream_node | head -n 1)
poster=$(( (holder + 1) % 3 ))
wait_for 20 "viewer window, hidden while idle" viewer_hidden
mid=$(python3 tests/scripts/node_post.py "$(node_port $poster http)" "$(node_port $poster stream)" 雑談 \
  '\h\s[0]クラスタの向こうから\e') || fail "could not post through node $poster"
[ -n "$mid" ] || fail "node $poster gave the bottle no MID"
wait_for 20 "viewer playing the bottle posted to node $poster" viewer_shown
sleep 1.5  # the script typed for a moment, for the screenshot
import -window root "$dir/viewer.png" 2>/dev/null || true
say "Drifmar's stream on node $holder, through the proxy; a bottle posted to node $poster played"
stop TERM 143

# 2. Again: the same database and proxy ports; Ctrl+C's signal ends it with 0.
first_ports=$(cat "$run/cluster-ports")
start second
wait_for 60 "HAProxy in front of the nodes" logged "run: HAProxy on 127.0.0.1"
logged "making the database cluster" && fail "the second run made its database cluster again"
[ "$(cat "$run/cluster-ports")" = "$first_ports" ] || fail "the proxy's ports changed from $first_ports"
grep -q 'database: PostgreSQL (1 bottles)' "$run/node0.log" || fail "the second run's nodes do not have the first run's bottle"
wait_for 90 "Drifmar window" logged "window is up"
display=$(sed -n 's/.*under Xvfb on :\([0-9]*\).*/\1/p' "$log")
stop INT 0
say "passed"
