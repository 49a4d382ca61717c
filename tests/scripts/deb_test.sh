#!/usr/bin/env bash
# make deb: the package holds exactly the files of `make install PREFIX=/usr`, byte for byte, with
# the channel set as its one conffile; lintian finds no error and no warning; the man page names
# every option of --help; the maintainer scripts make no user or folder of their own (systemd's
# DynamicUser and StateDirectory give both); and the packaged server, unpacked, starts with the
# packaged channel set and lists its channels to a client.
# Usage: tests/scripts/deb_test.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/processes.sh
. tests/scripts/checks.sh
build=${1:-build}
dir=$(mktemp -d /tmp/dm-deb-test.XXXXXX)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill -KILL "$server_pid" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT
test_name="deb test"

make --no-print-directory BUILD="$build" deb >"$dir/deb.log" 2>&1 ||
  { sed 's/^/  /' "$dir/deb.log" >&2; echo "deb test: FAILED: make deb" >&2; exit 1; }
version=$(sed -n 's/.*kProgramVersion = "\([0-9.]*\).*/\1/p' client/app/settings_catalogue.h)
deb=$build/bottle-server_${version}_amd64.deb
[ -f "$deb" ] || { echo "deb test: FAILED: make deb gave no $deb" >&2; exit 1; }

# 1. The files of make install PREFIX=/usr, and their bytes.
make --no-print-directory BUILD="$build" install PREFIX=/usr DESTDIR="$dir/installed" >"$dir/install.log" 2>&1 ||
  { sed 's/^/  /' "$dir/install.log" >&2; echo "deb test: FAILED: make install PREFIX=/usr" >&2; exit 1; }
dpkg-deb -x "$deb" "$dir/unpacked"
sums() { (cd "$1" && find . -type f -printf '%P\n' | LC_ALL=C sort | xargs md5sum); }
if ! differ=$(diff <(sums "$dir/installed") <(sums "$dir/unpacked")); then
  fail "the package and make install PREFIX=/usr differ (< install, > package):
$differ"
fi
[ -f "$dir/unpacked/usr/share/man/man8/bottle-server.8.gz" ] || fail "no man page in the package"
[ "$(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ')" = "Package: bottle-server Version: $version Architecture: amd64 " ] ||
  fail "the control file says: $(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ')"
dpkg-deb -e "$deb" "$dir/control"
[ "$(cat "$dir/control/conffiles")" = /etc/bottle-server/channels.conf ] ||
  fail "the conffiles are '$(cat "$dir/control/conffiles")', not /etc/bottle-server/channels.conf"

# 2. lintian: no error, no warning.
if ! said=$(lintian --allow-root --fail-on error,warning "$deb" 2>&1); then
  fail "lintian: $said"
fi

# 3. The man page has every option of --help.
help=$("$dir/unpacked/usr/bin/bottle-server" --help 2>&1 || true)
man=$(zcat "$dir/unpacked/usr/share/man/man8/bottle-server.8.gz" | sed 's/\\-/-/g')
for flag in $(grep -oE '^  --[a-z0-9-]+' <<<"$help"); do
  grep -q -- "$flag" <<<"$man" || fail "the man page does not name $flag"
done

# 4. The maintainer scripts create nothing that systemd gives the service.
for script in postinst prerm postrm; do
  if grep -nE '\b(useradd|adduser|groupadd|addgroup|mkdir|chown|install -d)\b' "$dir/control/$script"; then
    fail "$script makes a user, a group or a folder by hand"
  fi
done

# 5. The packaged server with the packaged channel set answers getChannels with every channel.
"$dir/unpacked/usr/bin/bottle-server" --bind 127.0.0.1 --http-port 0 --stream-port 0 --keep-port 0 \
  --ports-file "$dir/ports" --db "$dir/bottles.db" --channels "$dir/unpacked/etc/bottle-server/channels.conf" \
  >"$dir/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do grep -q keep= "$dir/ports" 2>/dev/null && break; sleep 0.1; done
if grep -q keep= "$dir/ports" 2>/dev/null; then
  http=$(grep -o 'http=[0-9]*' "$dir/ports" | cut -d= -f2)
  listed=$(python3 - "$http" <<'PY'
import socket, sys, urllib.parse
body = urllib.parse.quote_plus(b"Command: getChannels\r\nAgent: deb_test\r\n", safe="").encode()
request = (b"POST /bottle2.cgi HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
with socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5) as s:
    s.sendall(request)
    reply = b""
    while piece := s.recv(65536):
        reply += piece
print(reply.decode("cp932", "replace"))
PY
  ) || true
  for channel in $(grep -vE '^(#|$)' "$dir/unpacked/etc/bottle-server/channels.conf" | awk '{print $1}'); do
    grep -q -- "$channel" <<<"$listed" || fail "the packaged server does not list the channel $channel: $listed"
  done
else
  fail "the packaged server wrote no ports within 10 s: $(tail -n 3 "$dir/server.log")"
fi
kill -TERM "$server_pid"
for _ in $(seq 100); do alive "$server_pid" || break; sleep 0.1; done
server_pid=

checks_done
echo "deb test: passed ($(basename "$deb"), $(dpkg-deb -c "$deb" | grep -c '^-') files, lintian clean)"
