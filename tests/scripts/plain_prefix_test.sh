#!/usr/bin/env bash
# The zip where a Linux user runs it: unpacked into a Wine prefix made by wineboot alone
# (without scripts/wine-prefix-setup), under an ordinary English locale, with Debian's IPA
# fonts on the machine. Screenshots of the main window and of its quit box must show
# glyphs in the menu bar and in the box, not one box for every character.
# Usage: tests/scripts/plain_prefix_test.sh [BUILD]   (screenshots in BUILD/plain-prefix/)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
test_name="plain prefix test"
. tests/scripts/checks.sh
if [ -z "${DM_IN_XVFB:-}" ]; then
  DM_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi
dir=$(mktemp -d /tmp/dm-plain-prefix.XXXXXX)
export WINEPREFIX=$dir/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=C.UTF-8 LC_ALL=C.UTF-8
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap cleanup EXIT
shots=$build/plain-prefix
mkdir -p "$shots"

scripts/dist "$build" >/dev/null
zips=("$build"/Drifmar-*-x64.zip)
[ -f "${zips[0]}" ] || { echo "$test_name: FAILED: scripts/dist made no zip" >&2; exit 1; }
unzip -q "${zips[0]}" -d "$dir"
timeout 120 wine wineboot -i >/dev/null 2>&1 </dev/null
timeout 60 wineserver -w || true

# The geometry "W H X Y" of the X window named $1, once it is shown (15 s at most).
window_named() {
  local name=$1 i line
  for ((i = 0; i < 150; i++)); do
    line=$(xwininfo -root -tree 2>/dev/null | grep -F "\"$name\"" | grep -oE '[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+' | head -n1 || true)
    if [ -n "$line" ]; then
      echo "$line" | tr 'x+' '  '
      return 0
    fi
    sleep 0.1
  done
  return 1
}
# Cuts an area out of the screenshot $1 into $2.pgm (and .png) and judges its characters.
glyphs_in() {
  local shot=$1 area=$2 out=$3
  convert "$shot" -crop "$area" +repage "$out.png"
  convert "$out.png" -colorspace Gray -depth 8 "pgm:$out.pgm"
  tests/scripts/glyph_shapes.py "$out.pgm"
}

(cd "$dir/Drifmar" && exec timeout 60 wine Drifmar.exe) </dev/null >"$dir/wine.log" 2>&1 &
if ! window_named "ドリフマ" >/dev/null; then
  fail "the main window never appeared"
  checks_done
fi
# The window is placed and the menu bar drawn after the window appears: wait for the bar's
# light face where the window ends and for something dark (its labels, glyphs or boxes) on it:
# the window's own light grey background shows before the bar is drawn (10 s at most).
for ((i = 0; i < 50; i++)); do
  sleep 0.2
  read -r w h x y <<<"$(window_named "ドリフマ")"
  import -window root "$shots/main-window.png"
  light=$(convert "$shots/main-window.png" -crop "${w}x4+$x+$((y + h - 6))" -colorspace Gray -format '%[fx:mean>0.5]' info:)
  drawn=$(convert "$shots/main-window.png" -crop "70x14+$x+$((y + h - 20))" -colorspace Gray -format '%[fx:minima<0.5]' info:)
  [ "$light" = 1 ] && [ "$drawn" = 1 ] && break
done
echo "main window ${w}x$h+$x+$y"
# The menu bar is the strip of 26 pixels at the bottom of the window; its text buttons
# ("ﾒﾆｭｰ", "ﾂｰﾙ") come first, in the left 70 pixels, the image buttons after them.
bar="70x14+$x+$((y + h - 20))"
check "the menu bar's labels are glyphs ($(glyphs_in "$shots/main-window.png" "$bar" "$dir/bar" || true))" \
  glyphs_in "$shots/main-window.png" "$bar" "$dir/bar"

# taskkill without /f asks the window to close, as its close button does: the quit box opens.
timeout 20 wine taskkill /im Drifmar.exe >/dev/null 2>&1 </dev/null || true
if window_named "確認" >/dev/null; then
  sleep 0.5  # the box is laid out again for its font as it opens
  read -r w h x y <<<"$(window_named "確認")"
  import -window root "$shots/quit-box.png"
  convert "$shots/quit-box.png" -crop "${w}x${h}+$x+$y" +repage "$shots/quit-box-only.png"
  # The text beside the icon, above the buttons.
  text="$((w - 60))x$((h - 48))+$((x + 50))+$((y + 8))"
  check "the quit box's text is glyphs ($(glyphs_in "$shots/quit-box.png" "$text" "$dir/box" || true))" \
    glyphs_in "$shots/quit-box.png" "$text" "$dir/box"
else
  fail "the quit box never appeared"
fi
checks_done
echo "$test_name: passed (screenshots in $shots)"
