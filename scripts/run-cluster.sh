# The local cluster of scripts/run --cluster 3 (sourced by run, which defines pause, alive,
# stop_child, $run, $server and $demo): a PostgreSQL of the run folder's own, three nodes of the
# release server on it, and HAProxy in front of them with the configuration of the tree.
#
#   RUN/cluster/postgres/   the database cluster (initdb by the first cluster run, kept after)
#   RUN/cluster/pgpass      the password of the database's user bottle (mode 600)
#   RUN/cluster/nodeN.ports the ports of node N;  RUN/nodeN.log  what it said
#   RUN/postgres.log, RUN/haproxy.log
#   RUN/cluster-ports       the proxy's ports, chosen free by the first cluster run, kept after

cluster_dir=$run/cluster
cluster_nodes=3
pg_pid= proxy_pid=
node_pids=()
pg_port= proxy_http= proxy_stream=
proxy_cfg=$PWD/server/haproxy/bottle-cluster.cfg

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The newest installed PostgreSQL's programs.
pg_bin=
for dir in /usr/lib/postgresql/*/bin; do
  [ -x "$dir/postgres" ] || continue
  if [ -z "$pg_bin" ] || (($(basename "$(dirname "$dir")") > $(basename "$(dirname "$pg_bin")"))); then pg_bin=$dir; fi
done

# PostgreSQL does not run as root: run as root, the database belongs to nobody.
owner=()
if ((EUID == 0)); then owner=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups --); fi

# start_postgres: makes the database cluster on the first run, starts it on a free port of
# 127.0.0.1 (no Unix socket: the run folder's path may be longer than a socket's), and makes
# the database bottles. 1 with a message when something failed.
start_postgres() {
  if [ -z "$pg_bin" ]; then
    echo "run: no PostgreSQL server installed (/usr/lib/postgresql/*/bin/postgres): run scripts/bootstrap" >&2
    return 1
  fi
  local data=$cluster_dir/postgres
  mkdir -p "$cluster_dir"
  chmod 755 "$cluster_dir"
  if ((${#owner[@]})) && ! "${owner[@]}" test -x "$cluster_dir"; then
    echo "run: the user nobody, who runs PostgreSQL when the run is root's, cannot reach $cluster_dir;" \
      "let others search its parent folders (chmod o+x) or choose another --run-dir" >&2
    return 1
  fi
  if [ ! -f "$data/PG_VERSION" ] || [ ! -s "$cluster_dir/pgpass" ]; then
    echo "run: making the database cluster $data (once per run folder)"
    rm -rf "$data"
    mkdir -m 700 "$data"
    local password pwfile=$cluster_dir/.pwfile
    password=$(mcookie)
    (umask 077 && printf '%s\n' "$password" >"$pwfile")
    if ((${#owner[@]})); then chown nobody: "$data" "$pwfile"; fi
    if ! "${owner[@]}" "$pg_bin/initdb" -D "$data" -U bottle --pwfile="$pwfile" -A scram-sha-256 -E UTF8 \
      --locale=C --no-instructions >"$cluster_dir/initdb.log" 2>&1 9>&-; then
      rm -f "$pwfile"
      echo "run: initdb failed; see $cluster_dir/initdb.log" >&2
      return 1
    fi
    rm -f "$pwfile"
    (umask 077 && printf '127.0.0.1:*:*:bottle:%s\n' "$password" >"$cluster_dir/pgpass")
  fi
  export PGPASSFILE=$cluster_dir/pgpass
  : >>"$run/postgres.log"
  local attempt
  for attempt in 1 2 3; do  # a port taken between the look-up and the start: another one
    pg_port=$(free_port)
    setsid "${owner[@]}" "$pg_bin/postgres" -D "$data" -p "$pg_port" -c listen_addresses=127.0.0.1 \
      -c unix_socket_directories= >>"$run/postgres.log" 2>&1 </dev/null 9>&- &
    pg_pid=$!
    for _ in $(seq 300); do
      "$pg_bin/pg_isready" -q -h 127.0.0.1 -p "$pg_port" -t 1 && break
      alive "$pg_pid" || break
      pause 0.1
    done
    "$pg_bin/pg_isready" -q -h 127.0.0.1 -p "$pg_port" -t 1 && break
    stop_child "$pg_pid" INT group
    pg_pid=
  done
  if [ -z "$pg_pid" ]; then
    echo "run: PostgreSQL did not start; see $run/postgres.log" >&2
    return 1
  fi
  local psql=("$pg_bin/psql" -X -q -h 127.0.0.1 -p "$pg_port" -U bottle -d postgres -v ON_ERROR_STOP=1 -tA)
  if [ "$("${psql[@]}" -c "SELECT 1 FROM pg_database WHERE datname = 'bottles'" 2>>"$run/postgres.log")" != 1 ] &&
    ! "${psql[@]}" -c 'CREATE DATABASE bottles' >>"$run/postgres.log" 2>&1; then
    echo "run: could not make the database bottles; see $run/postgres.log" >&2
    return 1
  fi
  echo "run: PostgreSQL on 127.0.0.1:$pg_port (database bottles, user bottle); log in $run/postgres.log"
}

node_port() { grep -o "$2=[0-9]*" "$cluster_dir/node$1.ports" | head -n 1 | cut -d= -f2; }

# start_nodes: the three nodes on free ports of 127.0.0.1, each with a name of its own, taking
# the PROXY header from HAProxy; node 0 runs the demo bot (one bot for the whole cluster).
start_nodes() {
  local n args
  for ((n = 0; n < cluster_nodes; n++)); do
    rm -f "$cluster_dir/node$n.ports"
    : >>"$run/node$n.log"
    args=(--bind 127.0.0.1 --http-port 0 --stream-port 0 --keep-port 0 --ports-file "$cluster_dir/node$n.ports"
      --db "postgresql://bottle@127.0.0.1:$pg_port/bottles" --node "node$n" --proxy-protocol)
    if ((n == 0)) && ((demo)); then args+=(--demo --demo-interval 7000); fi
    setsid "$server" "${args[@]}" >>"$run/node$n.log" 2>&1 </dev/null 9>&- &
    node_pids+=($!)
  done
  for ((n = 0; n < cluster_nodes; n++)); do
    for _ in $(seq 300); do
      grep -q keep= "$cluster_dir/node$n.ports" 2>/dev/null && break
      alive "${node_pids[n]}" || break
      pause 0.1
    done
    if ! grep -q keep= "$cluster_dir/node$n.ports" 2>/dev/null; then
      echo "run: node $n did not start; see $run/node$n.log" >&2
      return 1
    fi
    echo "run: node$n on 127.0.0.1 (http $(node_port $n http), stream $(node_port $n stream)," \
      "keep-alive $(node_port $n keep)); log in $run/node$n.log"
  done
}

proxy_answers() {
  [ "$(curl -s -m 2 -o /dev/null -w '%{http_code}' "http://127.0.0.1:$proxy_http/drifmar/" 2>/dev/null)" = 200 ]
}

# start_proxy: HAProxy with the configuration of the tree, the nodes' ports filled in, on the
# ports kept in cluster-ports (new free ones on the first run, or when one has been taken).
start_proxy() {
  local kept=$run/cluster-ports env n
  proxy_http=$(grep -o 'http=[0-9]*' "$kept" 2>/dev/null | cut -d= -f2) || true
  proxy_stream=$(grep -o 'stream=[0-9]*' "$kept" 2>/dev/null | cut -d= -f2) || true
  if [ -z "$proxy_http" ] || [ -z "$proxy_stream" ] || port_in_use tcp "$proxy_http" || port_in_use tcp "$proxy_stream"; then
    [ -n "$proxy_http" ] && echo "run: the proxy's ports of this run folder (http $proxy_http, stream $proxy_stream)" \
      "are not free; the proxy takes new ones, and other clients set to the old ones must be changed" >&2
    proxy_http=$(free_port)
    proxy_stream=$(free_port)
    while [ "$proxy_stream" = "$proxy_http" ]; do proxy_stream=$(free_port); done
  fi
  env=(BOTTLE_LISTEN=127.0.0.1 BOTTLE_HTTP_PORT="$proxy_http" BOTTLE_STREAM_PORT="$proxy_stream")
  for ((n = 0; n < cluster_nodes; n++)); do
    env+=(BOTTLE_NODE${n}_HOST=127.0.0.1 BOTTLE_NODE${n}_HTTP="$(node_port $n http)"
      BOTTLE_NODE${n}_STREAM="$(node_port $n stream)")
  done
  : >>"$run/haproxy.log"
  setsid env "${env[@]}" haproxy -db -f "$proxy_cfg" >>"$run/haproxy.log" 2>&1 </dev/null 9>&- &
  proxy_pid=$!
  # Up once the first node passed its checks.
  for _ in $(seq 150); do
    proxy_answers && break
    alive "$proxy_pid" || break
    pause 0.1
  done
  if ! proxy_answers; then
    echo "run: HAProxy did not answer on 127.0.0.1:$proxy_http; see $run/haproxy.log" >&2
    return 1
  fi
  printf 'http=%s stream=%s\n' "$proxy_http" "$proxy_stream" >"$kept.new"
  mv -f "$kept.new" "$kept"
  echo "run: HAProxy on 127.0.0.1 (http $proxy_http, stream $proxy_stream) in front of the nodes ($proxy_cfg);" \
    "log in $run/haproxy.log"
}

start_cluster() {
  start_postgres && start_nodes && start_proxy
}

# stop_cluster: the proxy first (the clients' streams close), the nodes, then the database.
stop_cluster() {
  stop_child "$proxy_pid" TERM
  local pid
  for pid in "${node_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${node_pids[@]}"; do stop_child "$pid" TERM; done
  # A fast shutdown: sessions ended, then a clean stop; the whole group when it hangs.
  stop_child "$pg_pid" INT group
  proxy_pid= pg_pid=
  node_pids=()
}
