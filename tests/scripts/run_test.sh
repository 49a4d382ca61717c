#!/usr/bin/env bash
# make run and scripts/run, headless, three times in a run folder of its own, on a desktop
# whose window tree is long: the bottle server answers, Drifmar's window comes up and is
# reported, screenshots are written; a Ctrl+C on make run's terminal (the first time) and
# SIGTERM (the second and third) stop everything it started, leaving no process and no port,
# and the Ctrl+C ends make run with 0 and no error from make. The first start writes the
# switches that connect at once and take the channel list as it comes; the second start drops
# the latter, so the channel dialog asks, and a setting changed between the runs stays; the
# second start has the first one's ports, and the first one's screenshots stay beside its own;
# its server, killed, is reported and started again on the same ports. The third start, with
# one of those ports taken, says so and takes new ones, and keeps switches the user set.
# Usage: tests/scripts/run_test.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/processes.sh
. tests/scripts/run_checks.sh
build=${1:-build}
dir=$(mktemp -d /tmp/dm-run-test.XXXXXX)
run=$dir/run
cfg=$run/app/Drifmar_cfg.txt
# Every process that scripts/run starts inherits this mark, so the test finds what is left of
# it by the mark and nothing else.
mark=DM_RUN_TEST=$dir
run_pid=

say() { echo "run test: $*"; }
fail() {
  echo "run test: FAILED: $*" >&2
  for log in "$dir"/out-*.log; do [ -f "$log" ] && sed "s|^|  $(basename "$log"): |" "$log" >&2; done
  exit 1
}
cleanup() {
  # Only after a failure is anything still running; everything of ours carries the mark.
  if [ -n "$run_pid" ] && alive "$run_pid"; then kill -TERM "$run_pid" 2>/dev/null || true; sleep 2; fi
  local pid
  for pid in $(pids_with_env "$mark"); do kill -KILL "$pid" 2>/dev/null || true; done
  if [ -n "${other_pid:-}" ]; then kill -KILL "$other_pid" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT

# A desktop with many windows: xwininfo prints the real tree and then 700 KB more, far beyond
# what a pipe holds, so that a reader who stops at the program's window makes it die of SIGPIPE.
mkdir "$dir/bin"
for i in $(seq 10000); do
  printf '     0x%x "another program %d": ("other" "Other")  200x100+0+0  +0+0\n' $((0x1000000 + i)) "$i"
done >"$dir/many-windows.txt"
printf '#!/bin/sh\n/usr/bin/xwininfo "$@" || exit\nexec cat "%s"\n' "$dir/many-windows.txt" >"$dir/bin/xwininfo"
chmod +x "$dir/bin/xwininfo"
path=PATH=$dir/bin:$PATH

# start NAME: scripts/run in the background, without a display, with SIGINT at its default
# action (a background job of a script would otherwise start with it ignored).
start() {
  log=$dir/out-$1.log
  env -u DISPLAY --default-signal=INT "$mark" "$path" scripts/run "$build" --run-dir "$run" --seconds 300 >"$log" 2>&1 &
  run_pid=$!
}
# start_make NAME: make run on a terminal of its own (script(1) gives it one), as a user starts
# it; the terminal's input is held open by a descriptor, not by a process.
mkfifo "$dir/terminal-input"
exec 7<>"$dir/terminal-input"
start_make() {
  log=$dir/out-$1.log
  env -u DISPLAY --default-signal=INT "$mark" "$path" \
    script -qefc "make --no-print-directory BUILD=$build run RUN_ARGS='--run-dir $run --seconds 300'" "$log" \
    <&7 >/dev/null 2>&1 &
  run_pid=$!
}
# ctrl_c: what the terminal does on Ctrl+C: SIGINT to its foreground process group.
ctrl_c() {
  local group pid
  for pid in $(pids_with_env "$mark"); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = make ] || continue
    group=$(awk '{ sub(/.*\) /, ""); print $6 }' "/proc/$pid/stat")
    break
  done
  [ -n "${group:-}" ] && [ "$group" -gt 0 ] || fail "no terminal's foreground group for make run"
  kill -INT -- "-$group"
}
server_answers() {
  local reply
  reply=$(curl -s -m 2 -o /dev/null -w '%{http_code}' "http://127.0.0.1:$(port http)/" 2>/dev/null) || true
  [[ $reply =~ ^[1-5][0-9][0-9]$ ]]
}
port() { grep -o "$1=[0-9]*" "$run/ports" | cut -d= -f2; }
is_png() { [ "$(head -c 8 "$1" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]; }
setting() { grep -a "^$1 = " "$cfg" | head -n 1 | tr -d '\r' | sed "s/^$1 = //"; }
on_screen() {
  local tree
  tree=$(DISPLAY=:$display XAUTHORITY=$run/Xauthority /usr/bin/xwininfo -root -tree 2>/dev/null) || return 1
  [[ $tree == *"\"$1\""* ]]
}
server_pid() { sed -n "s/.*$1 (pid \([0-9]*\)).*/\1/p" "$log" | tail -n 1; }
window_seconds() { sed -n "s/.*window is up, \([0-9.]*\) s after the start.*/\1/p" "$log"; }

# A run up to Drifmar's window and the first screenshot. Notes the ports and the display.
run_until_up() {
  wait_for 30 "ports file" test -s "$run/ports"
  wait_for 10 "reply from the bottle server" server_answers
  wait_for 90 "Drifmar window" logged "window is up"
  wait_for 15 "screenshot" is_png "$run/latest.png"
  ports=("tcp $(port http)" "tcp $(port stream)" "udp $(port keep)")
  display=$(sed -n 's/.*under Xvfb on :\([0-9]*\).*/\1/p' "$log")
  [ -n "$display" ] || fail "scripts/run did not say on which display Xvfb runs"
}

# stop SIGNAL CODE: sends the signal, expects scripts/run to end with CODE within 30 s, and
# checks that nothing it started is left: no process with the mark (Drifmar.exe and the rest
# of the prefix's Wine processes, wineserver, Xvfb, the screenshot loop, bottle-server), no
# Wine process of the prefix, no Xvfb display, no port.
stop() {
  if [ "$1" = CTRL-C ]; then ctrl_c; else kill -"$1" "$run_pid"; fi
  for _ in $(seq 300); do alive "$run_pid" || break; sleep 0.1; done
  alive "$run_pid" && fail "scripts/run still runs 30 s after SIG$1"
  local rc=0
  wait "$run_pid" || rc=$?
  run_pid=
  [ "$rc" = "$2" ] || fail "scripts/run ended with $rc after SIG$1, not $2"
  logged "run: stopped" || fail "scripts/run did not say that it stopped everything"
  local left
  # Each entry is "PROTO PORT": split into its two words on purpose.
  left=$(run_leftovers "$mark" "$run" "$display" ${ports[@]})
  [ -z "$left" ] || fail "left behind after SIG$1:"$'\n  '"${left//$'\n'/$'\n  '}"
}

shots_of() { ls "$1"/screen-*.png 2>/dev/null | wc -l; }
only_shot_folder() {
  local folders=("$run"/shots/*)
  ((${#folders[@]} == 1)) || fail "expected one folder of screenshots, found: ${folders[*]}"
  echo "${folders[0]}"
}

# 1. A new run folder, started by make run on a terminal and stopped by a Ctrl+C there.
start_make first
run_until_up
first_window=$(window_seconds)
first_ports=$(cat "$run/server-ports")
[ "$first_ports" = "http=$(port http) stream=$(port stream) keep=$(port keep)" ] ||
  fail "server-ports holds '$first_ports', not the server's ports"
first_shots=$(only_shot_folder)
[ "$(setting WndMain.Property)" = $((0x1457 | 0x300)) ] ||
  fail "a new run folder has WndMain.Property $(setting WndMain.Property), not $((0x1457 | 0x300))"
[ "$(setting SLPP.HttpPort)" = "$(port http)" ] || fail "SLPP.HttpPort is not the server's port"
[ "$(setting KEEP.Port)" = "$(port keep)" ] || fail "KEEP.Port is not the server's port"
[ -n "$(setting PnlSend.Btn.FontSize)" ] || fail "Drifmar did not fill in its defaults"
say "first start: window up after ${first_window} s (the Wine prefix made on the way)"
stop CTRL-C 0
grep -q 'make.*\*\*\*' "$log" && fail "make reported an error after the Ctrl+C: $(grep -a 'make.*\*\*\*' "$log")"
((first_count = $(shots_of "$first_shots"))) || fail "no screenshot in $first_shots"

# 2. The user changes a size; a second start keeps it, and no longer takes the channel list
# as it comes: the channel dialog asks. Its server, killed, is started again.
sed -i 's/^PnlLog\.Border = .*\r$/PnlLog.Border = 150\r/' "$cfg"
[ "$(setting PnlLog.Border)" = 150 ] || fail "could not change the settings"
start second
run_until_up
second_window=$(window_seconds)
say "second start: window up after ${second_window} s"
[ "http=$(port http) stream=$(port stream) keep=$(port keep)" = "$first_ports" ] ||
  fail "the second server has the ports http=$(port http) stream=$(port stream) keep=$(port keep), not the first one's $first_ports"
[ "$(setting WndMain.Property)" = $((0x1457 | 0x100)) ] ||
  fail "the second start has WndMain.Property $(setting WndMain.Property), not $((0x1457 | 0x100))"
wait_for 30 "channel dialog (ﾁｬﾝﾈﾙ選択) in the second run" on_screen ﾁｬﾝﾈﾙ選択
killed=$(server_pid "bottle server")
[ -n "$killed" ] || fail "scripts/run did not name the server's pid"
kill -KILL "$killed"
wait_for 10 "word of the killed server" logged "bottle server (pid $killed) has ended (killed by signal 9)"
wait_for 15 "restarted server" logged "started again (pid"
restarted=$(server_pid "started again")
[ "$restarted" != "$killed" ] && alive "$restarted" || fail "the restarted server (pid '$restarted') does not run"
wait_for 10 "reply from the restarted server" server_answers
[ "http=$(port http) stream=$(port stream) keep=$(port keep)" = "$first_ports" ] ||
  fail "the restarted server has the ports http=$(port http) stream=$(port stream) keep=$(port keep), not $first_ports"
stop TERM 143
[ "$(setting WndMain.Property)" = $((0x1457 | 0x100)) ] ||
  fail "after the second run WndMain.Property is $(setting WndMain.Property), not $((0x1457 | 0x100))"
[ "$(setting PnlLog.Border)" = 150 ] || fail "the second start changed PnlLog.Border to $(setting PnlLog.Border)"
[ "$(setting SLPP.StreamPort)" = "${ports[1]#tcp }" ] || fail "SLPP.StreamPort is not the second server's port"
[ "$(shots_of "$first_shots")" = "$first_count" ] || fail "the first run's screenshots in $first_shots changed"
second_shots=$(ls -d "$run"/shots/* | grep -vxF "$first_shots")
[ "$(echo "$second_shots" | wc -l)" = 1 ] && (($(shots_of "$second_shots"))) ||
  fail "the second run has no folder of screenshots of its own beside $first_shots"

# 3. Another program holds the kept HTTP port: the run says so and takes new ports. The
# switches the user sets now, the channel list taken at once among them, stay.
sed -i 's/^WndMain\.Property = .*\r$/WndMain.Property = 5975\r/' "$cfg"
taken=${first_ports#http=}
taken=${taken%% *}
other_pid=
# Not marked as the run's: it is the test's own, and ended by the test.
"$build/release/bin/bottle-server" --bind 127.0.0.1 --http-port "$taken" --stream-port 0 --keep-port 0 \
  --db "$dir/other.db" >"$dir/out-other-server.log" 2>&1 &
other_pid=$!
for _ in $(seq 100); do port_in_use tcp "$taken" && break; sleep 0.1; done
port_in_use tcp "$taken" || fail "the other server did not take port $taken"
start third
wait_for 30 "ports file" test -s "$run/ports"
wait_for 10 "reply from the bottle server" server_answers
logged "are not free" || fail "scripts/run did not say that the kept ports are taken"
[ "$(port http)" != "$taken" ] || fail "the third server claims the taken port $taken"
kept_new_ports() { [ "$(cat "$run/server-ports" 2>/dev/null)" = "http=$(port http) stream=$(port stream) keep=$(port keep)" ]; }
wait_for 10 "new ports in server-ports" kept_new_ports
ports=("tcp $(port http)" "tcp $(port stream)" "udp $(port keep)")
display=$(sed -n 's/.*under Xvfb on :\([0-9]*\).*/\1/p' "$log")
stop TERM 143
kill -TERM "$other_pid"
wait "$other_pid" || true
other_pid=
[ "$(setting SLPP.HttpPort)" = "${ports[0]#tcp }" ] || fail "SLPP.HttpPort does not follow the new port"
[ "$(setting WndMain.Property)" = 5975 ] || fail "the third start changed the user's WndMain.Property to $(setting WndMain.Property)"
say "passed"
