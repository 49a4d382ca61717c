#!/usr/bin/env bash
# Checks bench_log_load_wine's download figures from outside its process: while the benchmark
# runs, window_probe_wine.exe (another Wine process) sends WM_NULL to the main window every
# 100 ms and times each answer, and this script samples the benchmark process's resident memory
# (VmRSS of /proc) every 20 ms (the peak is printed). Run inside a Wine prefix and display of its own:
#   DM_XVFB=1 scripts/with-wine bench/app/download_outside_probe.sh BUILD/target/bin download-large
set -uo pipefail
bin=$1
mode=${2:-download-large}
work=$(mktemp -d /tmp/dm-download-probe.XXXXXX)
trap 'rm -rf "$work"' EXIT
wine "$bin/window_probe_wine.exe" "$(winepath -w "$work/stop")" >"$work/probe.txt" 2>/dev/null &
probe=$!
wine "$bin/bench_log_load_wine.exe" "$mode" >"$work/bench.txt" 2>&1 &
bench=$!
# The benchmark's own process: the one of this prefix whose command line names it.
pid=
for _ in $(seq 1 200); do
  for p in $(pgrep -f "bench_log_load_wine.exe $mode"); do
    if tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then pid=$p; fi
  done
  [ -n "$pid" ] && break
  sleep 0.05
done
peak=0 last=0
while [ -n "$pid" ] && [ -d "/proc/$pid" ]; do
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)
  if [ -n "$rss" ]; then
    last=$rss
    [ "$rss" -gt "$peak" ] && peak=$rss
    echo "$(date +%s%N) $rss" >>"$work/rss.txt"
  fi
  sleep 0.02
done
wait $bench
rc=$?
touch "$work/stop"
wait $probe
cat "$work/bench.txt" "$work/probe.txt"
# The last samples before the benchmark began to end (it quits once the tab is shown).
echo "outside memory: peak VmRSS $((peak * 1024 / 1000000)) MB, last sample $((last * 1024 / 1000000)) MB"
tail -n 5 "$work/rss.txt" | awk '{ printf "  sample %d MB\n", $2 * 1024 / 1000000 }'
exit $rc
