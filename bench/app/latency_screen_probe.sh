#!/usr/bin/env bash
# Checks bench_latency_wine from outside its process: while the benchmark runs, the upper
# balloon of the viewer is grabbed from the X display again and again, each grab stamped with
# the system clock before and after it; afterwards latency_screen_probe.py finds, for every
# bottle of the benchmark's trace, the first grab after the post with a dark pixel in the
# balloon. Run inside the benchmark's display and Wine prefix, beside the server:
#   DM_XVFB=1 scripts/with-wine tests/client_server/run_with_server.sh \
#     BUILD/host/bin/bottle-server bench/app/latency_screen_probe.sh BUILD/target/bin/bench_latency_wine.exe
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bench=$1
work=$(mktemp -d /tmp/dm-latency-probe.XXXXXX)
trap 'touch "$work/stop"; wait; [ -n "${DM_PROBE_KEEP:-}" ] && cp -r "$work" "$DM_PROBE_KEEP"; rm -rf "$work"' EXIT
mkdir "$work/frames"
# The benchmark says where the viewer shows itself (it follows the main window's view); until
# it has, nothing is grabbed. The sakura balloon lies in the top part of its 240 x 80 window.
(
  while [ ! -e "$work/stop" ]; do
    if ! read -r left top 2>/dev/null <"$work/trace.txt.viewer"; then
      sleep 0.01
      continue
    fi
    start=$(date +%s%N)
    import -window root -depth 8 -crop "240x80+${left}+${top}" "ppm:$work/grab.ppm" 2>/dev/null || continue
    end=$(date +%s%N)
    mv "$work/grab.ppm" "$work/frames/${start}_${end}.ppm"
  done
) &
DM_LATENCY_TRACE="$work/trace.txt" wine "$bench"
rc=$?
touch "$work/stop"
wait
[ $rc -eq 0 ] || exit $rc
python3 "$here/latency_screen_probe.py" "$work/trace.txt" "$work/frames"
