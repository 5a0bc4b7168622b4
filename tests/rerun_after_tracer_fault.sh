#!/usr/bin/env bash
# Runs a test program (the command line given). When the program's own report
# says every test passed and the leak checker then stopped with its own fatal
# error (the sanitizer runtime's thread-stopping tracer crashing, seen now and
# then in GL programs on a loaded machine), the program runs again, at most
# twice, and the last run decides. A leak report or a failed test is never
# run again.
#
# The verdict on the tests comes from GoogleTest's XML report, which the
# program has written and closed before its leak check runs (see
# TestDefaults.cpp), never from its standard output: a process that dies
# leaves its buffered output unwritten.
set -u
# Standard output passes through as it comes (test discovery reads it);
# standard error follows once the program has ended.
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# Whether the report of the last run says that tests ran and none failed.
reportPassed() {
  local root
  [ -s "$dir/report.xml" ] || return 1
  grep -q "</testsuites>" "$dir/report.xml" || return 1
  root=$(grep -m1 -o "<testsuites [^>]*>" "$dir/report.xml") || return 1
  [[ $root =~ \ failures=\"0\" ]] && [[ $root =~ \ errors=\"0\" ]]
}

# Whether the last run ended only because the leak checker's tracer failed.
tracerFaultOnly() {
  grep -q "LeakSanitizer has encountered a fatal error" "$dir/err" &&
    ! grep -q "detected memory leaks" "$dir/err"
}

runOnce() {
  rm -f "$dir/report.xml"
  GTEST_OUTPUT="xml:$dir/report.xml" "$@" 2>"$dir/err"
  rc=$?
  cat "$dir/err" >&2
}

# A caller that asks for a report of its own keeps it; the program then
# runs once, as it is.
if [ -n "${GTEST_OUTPUT:-}" ] || [[ " $* " == *" --gtest_output"* ]]; then
  exec "$@"
fi

rc=0
for attempt in 1 2 3; do
  runOnce "$@"
  if [ "$rc" -eq 0 ] || [ "$attempt" -eq 3 ] || ! tracerFaultOnly || ! reportPassed; then
    break
  fi
  echo "rerun_after_tracer_fault.sh: the tests passed and the leak checker's tracer failed; running again"
done
exit "$rc"
