# Sourced by the tests of make run (after scripts/processes.sh).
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
