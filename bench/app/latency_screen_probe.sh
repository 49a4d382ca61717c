#!/usr/bin/env bash
# Checks bench_latency_wine from outside its process: while the benchmark runs, the upper
# balloon of the viewer is grabbed from the X display again and again, each grab stamped with
# the system clock before and after it; afterwards latency_screen_probe.py finds, for every
# bottle of the benchmark's trace, the first grab after the post with a dark pixel in the
# balloon. Beside them, log_row_probe_wine counts the log list's rows and latency_x_row_probe.py
# watches its top rows on the X display (latency_row_probe.py reads both). Run inside the
# benchmark's display and Wine prefix, beside the server:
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
    # The row probe asks for one screenshot of the whole screen when the log list reaches
    # its row count (DM_PROBE_SHOT names the PNG to keep).
    if [ -e "$work/rows.txt.shot" ] && [ ! -e "$work/shot.png" ]; then
      # shot.time: the clock (ns) before and after the grab, to set it beside the traces.
      shot_start=$(date +%s%N)
      import -window root "png:$work/shot.png" 2>/dev/null
      echo "$shot_start $(date +%s%N)" >"$work/shot.time"
      [ -n "${DM_PROBE_SHOT:-}" ] && cp "$work/shot.png" "$DM_PROBE_SHOT"
    fi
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
# The log list's rows and the viewer's place, read by another Wine process beside the program,
# and the list's top rows as the X display shows them.
wine "$(dirname "$bench")/log_row_probe_wine.exe" "$work/rows.txt" "${DM_PROBE_SHOT_ROWS:-50}" &
python3 "$here/latency_x_row_probe.py" "$work/rows.txt" "$work/stop" "$work/xrows.txt" &
DM_LATENCY_TRACE="$work/trace.txt" wine "$bench"
rc=$?
touch "$work/stop"
wait
[ $rc -eq 0 ] || exit $rc
# The screen as the X probe read it when it saw the row after the shot's (DM_PROBE_XSHOT: the PNG).
if [ -s "$work/xrows.txt.shot" ]; then
  read -r w h <"$work/xrows.txt.shot.size"
  convert -size "${w}x$h" -depth 8 "bgra:$work/xrows.txt.shot" -alpha off "png:$work/xshot.png" &&
    [ -n "${DM_PROBE_XSHOT:-}" ] && cp "$work/xshot.png" "$DM_PROBE_XSHOT"
fi
python3 "$here/latency_screen_probe.py" "$work/trace.txt" "$work/frames"
python3 "$here/latency_row_probe.py" "$work/trace.txt" "$work/rows.txt" "$work/xrows.txt"
