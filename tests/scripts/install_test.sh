#!/usr/bin/env bash
# make install: the bottle server a community installs is the optimised build without any
# sanitizer runtime (no __asan/__ubsan symbols, no libasan/libubsan), --version names the
# version and the commit, it starts and serves from where it was installed (started by hand, with
# the installed channel set, unless one lies beside it or --channels names one), and the systemd
# unit beside it is valid for systemd-analyze verify and runs the server as an unprivileged
# user of its own with its database under /var/lib/. The check for sanitizer runtimes is also
# tried on the test build of the server, where it must find them.
# Usage: tests/scripts/install_test.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/processes.sh
build=${1:-build}
dir=$(mktemp -d /tmp/dm-install-test.XXXXXX)
prefix=$dir/prefix
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill -KILL "$server_pid" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT
failures=0
fail() {
  echo "install test: FAILED: $*" >&2
  failures=$((failures + 1))
}

# sanitizer_traces BINARY: what of a sanitizer runtime the binary carries (symbols, libraries).
sanitizer_traces() {
  { nm -C "$1" 2>/dev/null; nm -D -C "$1" 2>/dev/null; } | grep -oE '__(asan|ubsan|tsan|lsan|msan)[A-Za-z0-9_]*' |
    sort -u | head -n 5 || true
  readelf -d "$1" 2>/dev/null | grep -oE 'lib(asan|ubsan|tsan|lsan)[^]]*' || true
}

make --no-print-directory BUILD="$build" install PREFIX="$prefix" >"$dir/install.log" 2>&1 ||
  { sed 's/^/  /' "$dir/install.log" >&2; echo "install test: FAILED: make install" >&2; exit 1; }
bin=$prefix/bin/bottle-server
unit=$prefix/lib/systemd/system/bottle-server.service
channels=$prefix/etc/bottle-server/channels.conf
[ -x "$bin" ] || { echo "install test: FAILED: no program at $bin" >&2; exit 1; }
[ -f "$prefix/share/man/man8/bottle-server.8.gz" ] || fail "no man page at $prefix/share/man/man8/bottle-server.8.gz"

# 1. No sanitizer runtime in what is installed; the check itself finds the one of the test build.
traces=$(sanitizer_traces "$bin")
[ -z "$traces" ] || fail "the installed server carries a sanitizer runtime: $(echo $traces)"
if [ -x "$build/host/bin/bottle-server" ]; then
  [ -n "$(sanitizer_traces "$build/host/bin/bottle-server")" ] ||
    fail "the check found no sanitizer runtime in the test build $build/host/bin/bottle-server"
fi
readelf -S "$bin" | grep -q '\.debug_info' && fail "the installed server is a build with debug information"

# 2. --version: "bottle-server VERSION (commit HASH)", the tree's version and its commit.
version=$(sed -n 's/.*kProgramVersion = "\([0-9.]*\).*/\1/p' client/app/settings_catalogue.h)
commit=$(git rev-parse --short=12 HEAD)
said=$("$bin" --version) || fail "--version ended with $?"
[[ $said =~ ^bottle-server\ $version\ \(commit\ $commit(\+modified)?\)$ ]] ||
  fail "--version says '$said', not 'bottle-server $version (commit $commit)'"

# serve [OPTION...]: starts the installed program with the options and fetches its home page
# into $dir/home.html (which lists the channels); stops it with SIGTERM, which must end it with 0.
serve() {
  rm -f "$dir/ports" "$dir/home.html"
  "$bin" --bind 127.0.0.1 --http-port 0 --stream-port 0 --keep-port 0 --ports-file "$dir/ports" \
    --db "$dir/bottles.db" "$@" >"$dir/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do grep -q keep= "$dir/ports" 2>/dev/null && break; sleep 0.1; done
  if grep -q keep= "$dir/ports" 2>/dev/null; then
    http=$(grep -o 'http=[0-9]*' "$dir/ports" | cut -d= -f2)
    code=$(curl -s -m 5 -o "$dir/home.html" -w '%{http_code}' "http://127.0.0.1:$http/") || true
    [ "$code" = 200 ] || fail "the installed server answered its home page with '$code', not 200"
  else
    fail "the installed server wrote no ports within 10 s: $(tail -n 3 "$dir/server.log")"
  fi
  kill -TERM "$server_pid"
  for _ in $(seq 100); do alive "$server_pid" || break; sleep 0.1; done
  alive "$server_pid" && fail "the installed server still runs 10 s after SIGTERM"
  rc=0
  wait "$server_pid" || rc=$?
  server_pid=
  [ "$rc" = 0 ] || fail "the installed server ended with $rc after SIGTERM, not 0"
}
# serves_channel NAME WHEN: the last home page lists the channel NAME.
serves_channel() {
  grep -q "<tr><td>$1</td>" "$dir/home.html" 2>/dev/null ||
    fail "$2, the server does not serve the channel $1: $(grep -m 1 ' channels: ' "$dir/server.log")"
}

# 3. The installed program starts with the installed channel set and answers. Started by hand
# without --channels, it reads the installed set; a channels.conf beside it comes first, and
# --channels before both.
[ -f "$channels" ] || fail "no channel set at $channels"
serve --channels "$channels"
serves_channel 雑談 "with --channels $channels"
cp "$channels" "$dir/shipped.conf"
echo "installed post the set in PREFIX/etc" >>"$channels"
serve
serves_channel installed "started without --channels"
echo "beside post beside the program" >"$prefix/bin/channels.conf"
serve
serves_channel beside "with a channels.conf beside the program"
serve --channels "$dir/shipped.conf"
serves_channel 雑談 "with --channels beside a channels.conf beside the program"
grep -q '<tr><td>beside</td>' "$dir/home.html" && fail "--channels did not come before the channels.conf beside the program"
rm -f "$prefix/bin/channels.conf"
cp "$dir/shipped.conf" "$channels"

# 4. The unit: valid, the installed program, an unprivileged user of its own, the database
# under /var/lib/. systemd-analyze verify reads the unit file as it is, without a running
# systemd; it checks that the program named by ExecStart exists.
if [ ! -f "$unit" ]; then
  fail "no systemd unit at $unit"
else
  key() { sed -n "s/^$1=//p" "$unit" | tail -n 1; }
  exec_start=$(key ExecStart)
  [ "${exec_start%% *}" = "$bin" ] || fail "ExecStart runs '${exec_start%% *}', not $bin"
  [[ " $exec_start " == *" --db /var/lib/bottle-server/"* ]] || fail "ExecStart keeps the database elsewhere than /var/lib/bottle-server/: $exec_start"
  [[ " $exec_start " == *" --channels $channels "* ]] || fail "ExecStart does not read the installed channel set: $exec_start"
  [ "$(key StateDirectory)" = bottle-server ] || fail "StateDirectory is '$(key StateDirectory)', not bottle-server"
  user=$(key User)
  if [ "$(key DynamicUser)" != yes ] && { [ -z "$user" ] || [ "$user" = root ] || [ "$user" = 0 ]; }; then
    fail "the unit runs the server as root (neither DynamicUser=yes nor an unprivileged User=)"
  fi
  if ! out=$(SYSTEMD_LOG_LEVEL=notice systemd-analyze verify "$unit" 2>&1); then
    fail "systemd-analyze verify $unit failed: $out"
  elif [ -n "$out" ]; then
    fail "systemd-analyze verify $unit warned: $out"
  fi
  # The check of the unit finds a fault: an ExecStart whose program is not there.
  sed "s|^ExecStart=$bin|ExecStart=$dir/missing/bottle-server|" "$unit" >"$dir/bottle-server.service"
  if SYSTEMD_LOG_LEVEL=notice systemd-analyze verify "$dir/bottle-server.service" >/dev/null 2>&1; then
    fail "systemd-analyze verify took a unit whose program does not exist"
  fi
fi

if ((failures)); then exit 1; fi
echo "install test: passed ($said; no sanitizer runtime; unit valid)"
