#!/usr/bin/env bash
# scripts/format: --check names exactly the files that differ and exits 1 for them, 0 when all
# match and 2 when a file cannot be formatted; each folder gets its own style (four spaces, two
# under the server's configuration); formatting keeps <winsock2.h> and <windows.h> ahead of
# the other Win32 headers; a formatted file passes the check.
# Usage: tests/scripts/format_test.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
mkdir -p "$build"
# Inside the tree, so that the top .clang-format applies as it does to the sources.
dir=$(mktemp -d "$PWD/$build/format-test.XXXXXX")
trap 'rm -rf "$dir"' EXIT
test_name="format test"
. tests/scripts/checks.sh
status() {  # status EXPECTED OUTFILE ARGS...: scripts/format's exit code is EXPECTED
  local expected=$1 out=$2 rc=0
  shift 2
  scripts/format "$@" >"$out" 2>&1 || rc=$?
  [ "$rc" = "$expected" ] || { echo "  scripts/format $*: exit $rc, not $expected:" >&2; sed 's/^/    /' "$out" >&2; return 1; }
}
names() {  # names OUTFILE FILE...: the check's list is exactly these files
  diff <(sed -n 's/^  //p' "$1" | sort) <(shift; printf '%s\n' "$@" | sort)
}

mkdir -p "$dir/four" "$dir/two"
ln -s "$PWD/server/.clang-format" "$dir/two/.clang-format"
printf 'namespace {\n\nint Twice(int n) {\n    if (n > 0) return 2 * n;\n    return 0;\n}\n\n}  // namespace\n' \
  >"$dir/four/good.cpp"
printf 'int  Twice(int n){\n  return 2*n;\n}\n' >"$dir/four/bad.cpp"
printf 'namespace {\n\nint Twice(int n) {\n  if (n > 0) return 2 * n;\n  return 0;\n}\n\n}  // namespace\n' \
  >"$dir/two/good.cpp"
cp "$dir/four/good.cpp" "$dir/two/four_spaces.cpp"
printf '#include <winsock2.h>\n#include <windows.h>\n#include <commctrl.h>\n#include <ws2tcpip.h>\n' >"$dir/four/win32_good.h"
printf '#include <commctrl.h>\n#include <windows.h>\n#include <winsock2.h>\n' >"$dir/four/win32_bad.h"

check "--check passes formatted files" status 0 "$dir/out" --check "$dir/four/good.cpp" "$dir/two/good.cpp" "$dir/four/win32_good.h"
check "--check fails with differing files" \
  status 1 "$dir/out" --check "$dir/four/good.cpp" "$dir/four/bad.cpp" "$dir/two/good.cpp" "$dir/two/four_spaces.cpp" \
  "$dir/four/win32_good.h" "$dir/four/win32_bad.h"
check "--check names exactly the files that differ (diff: - named, + expected)" \
  names "$dir/out" "$dir/four/bad.cpp" "$dir/two/four_spaces.cpp" "$dir/four/win32_bad.h"
check "a file that cannot be formatted fails the check" status 2 "$dir/out" --check "$dir/four/missing.cpp"

cp "$dir/four/bad.cpp" "$dir/four/bad.before"
check "formatting succeeds" status 0 "$dir/out" "$dir/four/bad.cpp" "$dir/two/four_spaces.cpp" "$dir/four/win32_bad.h"
check "formatting changed the file" sh -c '! cmp -s "$1" "$2"' _ "$dir/four/bad.cpp" "$dir/four/bad.before"
check "a formatted file passes the check" \
  status 0 "$dir/out" --check "$dir/four/bad.cpp" "$dir/two/four_spaces.cpp" "$dir/four/win32_bad.h"
check "the server's folder takes two spaces" cmp -s "$dir/two/four_spaces.cpp" "$dir/two/good.cpp"
check "<winsock2.h>, then <windows.h>, then the rest" \
  test "$(cat "$dir/four/win32_bad.h")" = "$(printf '#include <winsock2.h>\n#include <windows.h>\n#include <commctrl.h>')"

checks_done
echo "format test: passed"
