# Sourced by the tests of make run (after scripts/processes.sh; each test defines fail and
# sets run_pid and log).
#   wait_for SECONDS WHAT COMMAND...  until the command succeeds, while scripts/run runs
#   logged TEXT                       the run's output holds TEXT
#   run_leftovers MARK RUN_DIR DISPLAY [PROTO PORT]...
# prints, one a line, what a stopped run left behind: a process with the run's mark or of its
# Wine prefix, its Xvfb display's socket, each of the ports still in use.
run_leftovers() {
  local mark=$1 run=$2 display=$3 pid
  shift 3
  for pid in $( { pids_with_env "$mark"; pids_with_env "WINEPREFIX=$run/wine"; } | sort -u); do
    describe_pid "$pid"
  done
  [ -e "/tmp/.X11-unix/X$display" ] && echo "the socket of Xvfb's display :$display"
  while (($# >= 2)); do
    port_in_use "$1" "$2" && echo "$1 $2 in use"
    shift 2
  done
  return 0
}
wait_for() {
  local seconds=$1 what=$2
  shift 2
  for _ in $(seq $((seconds * 10))); do
    "$@" && return 0
    alive "$run_pid" || fail "scripts/run ended before $what"
    sleep 0.1
  done
  fail "no $what within $seconds s"
}
logged() { grep -q "$1" "$log"; }
