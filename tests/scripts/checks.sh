# Sourced by the tests of the scripts: each failure is said in one line and counted.
#   fail WHAT             a failure
#   check WHAT COMMAND... a failure unless COMMAND succeeds
#   checks_done           exit 1 after any failure
# test_name names the test in every line.
failures=0
fail() {
  echo "$test_name: FAILED: $1" >&2
  failures=$((failures + 1))
}
check() {
  local what=$1
  shift
  "$@" || fail "$what"
}
checks_done() {
  if ((failures)); then exit 1; fi
}
