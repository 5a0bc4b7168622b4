#!/usr/bin/env bash
# The verdicts of rerun_after_tracer_fault.sh on a stand-in program
# (TracerFaultStandIn) that ends as a test program whose leak check's tracer
# crashed: passing tests whose output never reached the pipe are run again
# and pass; a failed test, a leak report, or a fault on every run fail.
# Usage: wrapper_test.sh STANDIN WRAPPER
set -u
standin=$1
wrapper=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# check MODE FAIL EXPECTED: runs the stand-in through the wrapper with
# STANDIN_MODE=MODE and STANDIN_FAIL=FAIL, expects status 0 (pass) or not.
check() {
  local mode=$1 fail=$2 expected=$3 rc
  rm -f "$work/state"
  STANDIN_MODE=$mode STANDIN_FAIL=$fail STANDIN_STATE="$work/state" \
    "$wrapper" "$standin" >"$work/out" 2>"$work/err" </dev/null
  rc=$?
  if { [ "$expected" = pass ] && [ "$rc" -ne 0 ]; } || { [ "$expected" = fail ] && [ "$rc" -eq 0 ]; }; then
    echo "FAILED: mode=$mode fail=$fail: status $rc, expected $expected"
    sed 's/^/  stderr: /' "$work/err"
    failures=$((failures + 1))
  else
    echo "ok: mode=$mode fail=$fail -> $expected"
  fi
}

check pass 0 pass
check fault-once 0 pass
check fault-once 1 fail
check fault-always 0 fail
check leak 0 fail
check pass 1 fail
[ "$failures" -eq 0 ]
