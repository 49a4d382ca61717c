#!/usr/bin/env bash
# scripts/tidy: a clean file passes; a finding fails the check and is named with its file,
# line, column and check and the source line it is on; a header's finding is named once
# however many files include it; a file clang cannot compile is named as not checked.
# Usage: tests/scripts/tidy_test.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
mkdir -p "$build"
# Inside the tree, so that the top .clang-tidy applies as it does to the sources.
dir=$(mktemp -d "$PWD/$build/tidy-test.XXXXXX")
trap 'rm -rf "$dir"' EXIT
test_name="tidy test"
. tests/scripts/checks.sh
mkdir -p "$dir/host"
printf '#include <string>\nstd::size_t Length(const std::string& text) { return text.size(); }\n' >"$dir/clean.cpp"
printf '#include <string>\ninline std::size_t HeaderLength(std::string text) { return text.size(); }\n' >"$dir/planted.h"
printf '#include "planted.h"\nstd::size_t Length(std::string text) { return text.size(); }\n' >"$dir/one.cpp"
printf '#include "planted.h"\nstd::size_t Twice(std::size_t n) { return 2 * n; }\n' >"$dir/two.cpp"
printf 'int Broken(\n' >"$dir/broken.cpp"
for f in clean one two broken; do
  printf '{"directory": "%s", "file": "%s/%s.cpp", "command": "clang++ -std=c++17 -c %s/%s.cpp"}\n' "$dir" "$dir" "$f" "$dir" "$f"
done | paste -sd, | sed 's/^/[/; s/$/]/' >"$dir/host/compile_commands.json"

tidy() {  # tidy EXPECTED FILES_REGEX: scripts/tidy over those files exits EXPECTED; its output in $dir/out
  local rc=0
  TIDY_JOBS=2 scripts/tidy "$dir" "^$dir/($2)\\.cpp\$" "^$dir/" >"$dir/out" 2>&1 || rc=$?
  [ "$rc" = "$1" ] || { echo "  scripts/tidy over $2: exit $rc, not $1:" >&2; sed 's/^/    /' "$dir/out" >&2; return 1; }
}
has() { grep -qxF -- "$1" "$dir/out" || { echo "  no line '$1' in:" >&2; sed 's/^/    /' "$dir/out" >&2; return 1; }; }
count() { [ "$(grep -cF -- "$2" "$dir/out")" = "$1" ] || { echo "  '$2' not $1 times in:" >&2; sed 's/^/    /' "$dir/out" >&2; return 1; }; }
here=${dir#"$PWD/"}
check "a clean file passes" tidy 0 clean
check "... and says so" has "tidy: no findings"
check "findings fail the check" tidy 1 "clean|one|two"
check "the file's finding named with its place and check" \
  count 1 "$here/one.cpp:2:32: warning: the parameter 'text' is copied for each invocation but only used as a const reference; consider making it a const reference [performance-unnecessary-value-param]"
check "... and the source line it is on" has "    std::size_t Length(std::string text) { return text.size(); }"
check "the header's finding named once for the two files that include it" count 1 "$here/planted.h:2:45: warning:"
check "the count and the files" has "tidy: 2 findings in 2 files (above, each with its check in brackets): fix each, or"
check "a file clang cannot compile fails the check" tidy 1 "clean|broken"
check "... named as not checked" count 1 "$here/broken.cpp: error: clang could not compile it, so it was not checked"
check "... with its error" count 1 "$here/broken.cpp:1:12: error: expected ';' after top level declarator [clang-diagnostic-error]"

checks_done
echo "tidy test: passed"
