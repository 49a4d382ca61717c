#!/usr/bin/env bash
# make dist's zip: built from the program folder, it holds exactly the program under Drifmar/
# (the two binaries as built, the sample ghosts and phrases, the read-me) and nothing else,
# and its read-me is the one Windows users can read: UTF-8 with a byte-order mark, CR LF, in
# Japanese and English, naming the settings that point the program at a server.
# Usage: tests/scripts/dist_test.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
dir=$(mktemp -d /tmp/dm-dist-test.XXXXXX)
trap 'rm -rf "$dir"' EXIT
test_name="dist test"
. tests/scripts/checks.sh

rm -f "$build"/Drifmar-*-x64.zip
scripts/dist "$build" >/dev/null
zips=("$build"/Drifmar-*-x64.zip)
[ -f "${zips[0]}" ] || { echo "dist test: FAILED: scripts/dist made no zip" >&2; exit 1; }
zip=${zips[0]}
version=$(sed -n 's/.*kProgramVersion = "\([0-9.]*\).*/\1/p' client/app/settings_catalogue.h)
check "the zip is named after version $version" test "$zip" = "$build/Drifmar-$version-x64.zip"
check "the zip is sound" sh -c 'unzip -tq "$1" >/dev/null' _ "$zip"

# The entries: the program folder's own files under Drifmar/, and nothing else.
unzip -Z1 "$zip" | sort >"$dir/entries"
(cd "$build/dist" && find Drifmar.exe Glimmora.dll README.txt ghosts Consts -type f | sed 's|^|Drifmar/|') |
  sort >"$dir/expected"
check "the entries are the program's files under Drifmar/ (diff: - expected, + in the zip)" \
  diff -u "$dir/expected" <(grep -v '/$' "$dir/entries")
check "every entry is under Drifmar/" test -z "$(grep -v '^Drifmar/' "$dir/entries")"
check "ghosts/ holds a definition" grep -q '^Drifmar/ghosts/.*\.txt$' "$dir/entries"
check "ghosts/ holds a picture" grep -q '^Drifmar/ghosts/.*\.png$' "$dir/entries"
check "Consts/ holds phrase files" grep -q '^Drifmar/Consts/.*\.txt$' "$dir/entries"
for f in Drifmar.exe Glimmora.dll; do
  check "$f in the zip is the one built" cmp -s <(unzip -p "$zip" "Drifmar/$f") "$build/target/bin/$f"
done

# The read-me.
unzip -p "$zip" Drifmar/README.txt >"$dir/readme"
check "the read-me starts with the UTF-8 byte-order mark" \
  test "$(head -c 3 "$dir/readme" | od -An -tx1 | tr -d ' ')" = efbbbf
check "the read-me is valid UTF-8" iconv -f UTF-8 -t UTF-8 "$dir/readme" -o /dev/null
check "every line of the read-me ends in CR LF" test "$(grep -c $'\r$' "$dir/readme")" = "$(wc -l <"$dir/readme")"
no_lone_cr() { ! LC_ALL=C grep -q $'\r.' "$1"; }
check "the read-me has no CR inside a line" no_lone_cr "$dir/readme"
for text in 'SLPP.Host = "' SLPP.HttpPort SLPP.StreamPort Drifmar_cfg.txt Action_cfg.txt Sent_log.txt \
  Drifmar_log.txt 'Consts\' 'ghosts\' 'Shift-JIS' 'サーバーにつなぐ' 'インストール' 'Connecting to a server' \
  'Installation' 'whole installation' 'fonts-ipafont-gothic'; do
  check "the read-me speaks of $text" grep -qF -- "$text" "$dir/readme"
done

checks_done
echo "dist test: passed ($zip, $(unzip -Z1 "$zip" | wc -l) entries)"
