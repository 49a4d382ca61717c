#!/usr/bin/env bash
# tests/support/run-under-wine: a program's own end is its result, whatever its exit code; a
# death by signal is a failure, except that one after every test passed gets a second run, which
# then decides. A stand-in for wine plays each case.
# Usage: tests/scripts/run_under_wine_test.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
test_name="run-under-wine test"
. tests/scripts/checks.sh

# The stand-in reads the ends of its runs, one word each, from $dir/ends: "pass" prints the
# framework's pass line and exits 0, "fail" its failure line and exits 1, "crash" exits 139 as
# the program's crash handler does, "pass-segv" and "fail-segv" print the line and then die
# by SIGSEGV.
mkdir "$dir/bin"
cat >"$dir/bin/wine" <<'STANDIN'
#!/usr/bin/env bash
ends=$DM_STANDIN_ENDS
end=$(head -n1 "$ends")
sed -i 1d "$ends"
echo "ran $*" >>"$ends.log"
case $end in
  pass) echo "[  PASSED  ] 3 tests." ;;
  fail) echo "[  FAILED  ] 1 test"; exit 1 ;;
  crash) exit 139 ;;
  pass-segv) echo "[  PASSED  ] 3 tests."; kill -SEGV $$ ;;
  fail-segv) echo "[  FAILED  ] 1 test"; kill -SEGV $$ ;;
esac
STANDIN
chmod +x "$dir/bin/wine"

case_of() {  # case_of "ENDS..." EXPECTED_EXIT EXPECTED_RUNS
  local ends=$1 expected=$2 runs=$3 rc=0
  printf '%s\n' $ends >"$dir/ends"
  rm -f "$dir/ends.log"
  DM_STANDIN_ENDS=$dir/ends PATH="$dir/bin:$PATH" tests/support/run-under-wine prog.exe --x >"$dir/out" 2>&1 || rc=$?
  local ran
  ran=$(wc -l <"$dir/ends.log")
  [ "$rc" = "$expected" ] && [ "$ran" = "$runs" ] && grep -q "ran prog.exe --x" "$dir/ends.log" || {
    echo "  ends '$ends': exit $rc after $ran runs, not $expected after $runs:" >&2
    sed 's/^/    /' "$dir/out" >&2
    return 1
  }
}

check "a pass passes" case_of "pass" 0 1
check "a failure fails" case_of "fail" 1 1
check "the program's own crash fails at once" case_of "crash" 139 1
check "a signal after a pass gets a second run, which passes" case_of "pass-segv pass" 0 2
check "a signal after a pass, then a failing second run" case_of "pass-segv fail" 1 2
check "a signal on both runs fails" case_of "pass-segv pass-segv" 139 2
check "a signal after a failure fails at once" case_of "fail-segv pass" 139 1
case_of "pass-segv pass" 0 2 || true
check "the first run's end is said in the output" grep -q "ended by signal 11 (SEGV)" "$dir/out"

checks_done
echo "run-under-wine test: passed"
