#!/usr/bin/env bash
# Runs a test program (the command line given). When every test in it passed
# and the leak checker then stopped with its own fatal error (the sanitizer
# runtime's thread-stopping tracer crashing, seen now and then in GL
# programs on a loaded machine), the program runs once more and that run
# decides. A leak report or a failed test is never run again.
set -u
# Standard output passes through as it comes (test discovery reads it);
# standard error follows once the program has ended.
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
"$@" 2>"$err" | tee "$out"
rc=${PIPESTATUS[0]}
cat "$err" >&2
if [ "$rc" -ne 0 ] &&
   grep -q "LeakSanitizer has encountered a fatal error" "$err" &&
   ! grep -q "detected memory leaks" "$err" &&
   grep -q "^\[  PASSED  \]" "$out" &&
   ! grep -q "^\[  FAILED  \]" "$out"; then
  echo "rerun_after_tracer_fault.sh: the tests passed and the leak checker's tracer failed; running again"
  exec "$@"
fi
exit "$rc"
