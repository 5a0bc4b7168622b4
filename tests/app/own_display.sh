#!/usr/bin/env bash
# Runs a command on a virtual X display of its own (Xvfb picks a free display
# number itself), so that a program whose window needs the input focus can
# run beside others that show windows. The display ends with the command and
# does not reset while it runs (-noreset): a program run again on it (see
# rerun_after_tracer_fault.sh) could otherwise connect in the moment the
# server resets after the last run's exit, and be dropped.
#
#   own_display.sh PROGRAM [ARGS...]
set -euo pipefail
numberFile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$numberFile" 2>/dev/null &
server=$!
cleanup() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -f "$numberFile"
}
trap cleanup EXIT
# Waits up to two minutes for the server: a guard against a hang, far above
# the moment it takes even on two busy cores.
for _ in $(seq 1 2400); do
  [ -s "$numberFile" ] && break
  if ! kill -0 "$server" 2>/dev/null; then
    echo "own_display.sh: Xvfb did not start" >&2
    exit 1
  fi
  sleep 0.05
done
if [ ! -s "$numberFile" ]; then
  echo "own_display.sh: Xvfb gave no display number within 120 s" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$numberFile")"
status=0
"$@" || status=$?
exit "$status"
