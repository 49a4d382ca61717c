#!/usr/bin/env bash
# The zip of a server started with --public-host as a user gets it: the server offers a zip of
# the program folder (Drifmar.exe and Glimmora.dll of this build under Drifmar/), the page
# names the public host and its lines, the zip it serves passes unzip -t and carries
# Drifmar/Drifmar_server.txt; unpacked into a fresh folder the program connects with no edit
# (TEST_EXE's first case); unpacked again over the folder, and again after the user changed
# the settings' server, Drifmar_cfg.txt stays byte for byte and the program keeps it (the
# second case). Exits 77 (skipped) without the server.
# Usage: run_with_zip_server.sh BOTTLE_SERVER TARGET_BIN TEST_EXE
set -uo pipefail
server=$1 bin=$2 test_exe=$3
test_name="zip server test"
cd "$(dirname "$0")/../.."
. tests/scripts/checks.sh
if [ ! -x "$server" ]; then
  echo "run_with_zip_server: no bottle server at $server (build the host tree first)"
  exit 77
fi
dir=$(mktemp -d /tmp/dm-zip-server.XXXXXX)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$dir"' EXIT

mkdir -p "$dir/stage/Drifmar"
cp "$bin/Drifmar.exe" "$bin/Glimmora.dll" "$dir/stage/Drifmar/"
(cd "$dir/stage" && zip -q -r -X ../Drifmar-x64.zip Drifmar)

"$server" --bind 127.0.0.1 --http-port 0 --stream-port 0 --keep-port 0 --admin-port 0 \
  --ports-file "$dir/ports.txt" --db "$dir/bottles.db" --sync normal \
  --dist-zip "$dir/Drifmar-x64.zip" --public-host 127.0.0.1 >"$dir/server.log" 2>&1 &
pid=$!
for _ in $(seq 500); do
  [ -s "$dir/ports.txt" ] && grep -q 'stream=' "$dir/ports.txt" && break
  sleep 0.01
done
port() { tr ' ' '\n' <"$dir/ports.txt" | sed -n "s/^$1=//p"; }
http=$(port http) stream=$(port stream)
[ -n "$http" ] || { cat "$dir/server.log" >&2; fail "the server never started"; checks_done; }
export DM_BOTTLE_PORTS="$http,$stream,$(port keep),$(port admin)"

curl -s "http://127.0.0.1:$http/drifmar/" >"$dir/page.html"
check "the page gives the public host's lines" grep -qF "SLPP.Host = &quot;127.0.0.1&quot;
SLPP.HttpPort = $http
SLPP.StreamPort = $stream" "$dir/page.html"
check "the page says the zip connects by itself" grep -qF "Drifmar_server.txt" "$dir/page.html"
curl -s -o "$dir/Drifmar.zip" "http://127.0.0.1:$http/drifmar/Drifmar.zip"
check "the zip it serves is sound" sh -c 'unzip -tq "$1" >/dev/null' _ "$dir/Drifmar.zip"
printf 'SLPP.Host = "127.0.0.1"\r\nSLPP.HttpPort = %s\r\nSLPP.StreamPort = %s\r\n' "$http" "$stream" >"$dir/expected"
check "the zip carries the server beside Drifmar.exe" cmp -s <(unzip -p "$dir/Drifmar.zip" Drifmar/Drifmar_server.txt) \
  "$dir/expected"
check "the zip holds no settings" test -z "$(unzip -Z1 "$dir/Drifmar.zip" | grep -i cfg || true)"

unzip -q "$dir/Drifmar.zip" -d "$dir/user"
export DM_ZIP_FOLDER=$dir/user/Drifmar
check "a fresh folder connects with no edit" timeout 120 wine "$test_exe" --gtest_filter=ZipConnect.AFreshFolderConnectsWithNoEdit
cfg=$DM_ZIP_FOLDER/Drifmar_cfg.txt
cp "$cfg" "$dir/cfg.before"
unzip -o -q "$dir/Drifmar.zip" -d "$dir/user"
check "unpacked again over the folder, Drifmar_cfg.txt is kept byte for byte" cmp "$dir/cfg.before" "$cfg"

# The user points the settings at a server of their own; a newer zip unpacked over them.
LC_ALL=C sed -i -e 's/^SLPP.Host = .*\r$/SLPP.Host = "localhost"\r/' -e 's/^SLPP.HttpPort = .*\r$/SLPP.HttpPort = 8080\r/' "$cfg"
cp "$cfg" "$dir/cfg.before"
unzip -o -q "$dir/Drifmar.zip" -d "$dir/user"
check "unpacked over the user's own server, Drifmar_cfg.txt is kept byte for byte" cmp "$dir/cfg.before" "$cfg"
check "the program keeps the user's server and id" env DM_USER_HOST=localhost DM_USER_HTTP_PORT=8080 \
  timeout 120 wine "$test_exe" --gtest_filter=ZipConnect.AFolderWithSettingsKeepsThem
checks_done
echo "$test_name: passed"
