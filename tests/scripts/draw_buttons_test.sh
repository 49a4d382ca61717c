#!/usr/bin/env bash
# The button image tool of the target build (client/app/tools/draw_buttons.cpp), built here as
# the build builds it: a picture file in its format becomes a BMP; a faulty one is refused with
# a line naming the fault and exit code 1, never a crash.
# Usage: tests/scripts/draw_buttons_test.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=$(mktemp -d /tmp/dm-draw-buttons-test.XXXXXX)
trap 'rm -rf "$dir"' EXIT
test_name="draw_buttons test"
. tests/scripts/checks.sh
g++ -std=c++17 -O0 -o "$dir/draw_buttons" client/app/tools/draw_buttons.cpp

picture() {  # picture PALETTE_LINE...: one 14 x 16 image of '.' after the palette lines
  printf '%s\n' "$@"
  echo "image blank"
  for _ in $(seq 16); do echo ".............."; done
}
picture "palette . c0c0c0" >"$dir/good.txt"
if ! "$dir/draw_buttons" "$dir/good.txt" "$dir/good.bmp" 2>"$dir/err"; then
  fail "a sound picture file was refused: $(cat "$dir/err")"
elif [ "$(head -c 2 "$dir/good.bmp")" != BM ]; then
  fail "the output is no BMP"
fi

# Each faulty file: the message that names its fault.
while IFS='|' read -r name message lines; do
  # shellcheck disable=SC2086
  eval "picture $lines" >"$dir/$name.txt"
  rc=0
  "$dir/draw_buttons" "$dir/$name.txt" "$dir/$name.bmp" 2>"$dir/err" || rc=$?
  if [ "$rc" != 1 ]; then
    fail "$name: exit code $rc, not 1 ($(head -c 200 "$dir/err"))"
  elif ! grep -q "$message" "$dir/err"; then
    fail "$name: no \"$message\" in: $(cat "$dir/err")"
  fi
done <<'CASES'
not_hex|bad palette line 1|"palette . zzzzzz"
signed_hex|bad palette line 1|"palette . -00001"
short_hex|bad palette line 1|"palette . c0c0"
unknown_colour|unknown colour '.' on line 4|"palette x 000000" "palette y 000000"
CASES

checks_done
echo "draw_buttons test: passed"
