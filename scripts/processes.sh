# Look-ups of processes and sockets for the test scripts (sourced, not run): the processes that
# carry a mark in their environment, what they are, and the ports they listen on. A mark that
# a script exports reaches every process started below it, also one that a test left behind
# and that now belongs to no one.

# alive PID: whether the process runs (one that has ended stays a zombie until it is waited for).
alive() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [[ $state != Z* ]]
}

# pids_with_env NAME=VALUE: the processes whose environment holds exactly that entry.
pids_with_env() {
  grep -lzxF -- "$1" /proc/[0-9]*/environ 2>/dev/null | sed 's|^/proc/\([0-9]*\)/environ$|\1|' || true
}

# descends_from PID ANCESTOR: whether PID is ANCESTOR or below it.
descends_from() {
  local pid=$1
  while [ -n "$pid" ] && [ "$pid" -gt 1 ]; do
    [ "$pid" = "$2" ] && return 0
    pid=$(awk '{ sub(/.*\) /, ""); print $2 }' "/proc/$pid/stat" 2>/dev/null) || return 1
  done
  return 1
}

# describe_pid PID: "PID NAME: COMMAND LINE" (the command line cut to 200 characters).
describe_pid() {
  local cmd
  cmd=$(tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null) || true
  echo "$1 $(cat "/proc/$1/comm" 2>/dev/null): ${cmd:0:200}"
}

# sockets_of PID...: one line for every TCP port those processes listen on and every UDP
# port they have bound ("tcp 127.0.0.1:4711 (bottle-server, pid 123)").
sockets_of() {
  local proto state recvq sendq local_address peer users pid
  ss -Hltunp 2>/dev/null | while read -r proto state recvq sendq local_address peer users; do
    for pid in "$@"; do
      if [[ $users == *"pid=$pid,"* ]]; then
        echo "$proto $local_address ($(cat "/proc/$pid/comm" 2>/dev/null), pid $pid)"
      fi
    done
  done
}

# port_in_use tcp|udp PORT: whether something listens on (TCP) or has bound (UDP) the port.
port_in_use() {
  local flag=-lt
  [ "$1" = udp ] && flag=-lu
  ss -Hn "$flag" 2>/dev/null | awk -v port="$2" '{ n = split($4, a, ":"); if (a[n] == port) found = 1 } END { exit !found }'
}
