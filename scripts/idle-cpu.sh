#!/usr/bin/env bash
# Measures the processor time that the idle, focused editor uses, beside
# Goxel's (Debian package goxel) when that is installed: each program is
# started on the virtual display, given the input focus, left alone for 3 s,
# and then its user and system time (all threads) is read from /proc over the
# measuring window. Prints every run in percent of one core, then median,
# minimum and maximum of each program; the two alternate within a repetition
# (peer-compare.sh).
# Runs on its own virtual display (1600 x 1000, 24 bits).
# Usage: scripts/idle-cpu.sh ZEVRA_BINARY [seconds] [runs]
set -euo pipefail
if [ -z "${IDLE_CPU_DISPLAY:-}" ]; then
  IDLE_CPU_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi
source "$(dirname "$0")/peer-compare.sh"
bin=$(realpath "$1")
seconds=${2:-10}
runs=${3:-3}
tck=$(getconf CLK_TCK)

# utime + stime of a process, in clock ticks.
ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }

# Prints the percentage of one core that "$@" uses while idle and focused.
measure() {
  local title=$1
  shift
  "$@" >/dev/null 2>&1 &
  local pid=$! win=""
  for _ in $(seq 1 300); do
    win=$(xdotool search --name "$title" 2>/dev/null | head -n1 || true)
    [ -n "$win" ] && break
    sleep 0.05
  done
  [ -n "$win" ] || { kill -TERM "$pid"; wait "$pid" || true; echo "no window for $title" >&2; return 1; }
  xdotool windowfocus "$win" 2>/dev/null || true
  sleep 3
  xdotool windowfocus "$win" 2>/dev/null || true
  local t0 t1
  t0=$(ticks "$pid")
  sleep "$seconds"
  t1=$(ticks "$pid")
  kill -TERM "$pid"
  wait "$pid" || true
  awk -v d=$((t1 - t0)) -v hz="$tck" -v s="$seconds" 'BEGIN { printf "%.1f\n", 100 * d / hz / s }'
}
measure_zevra() { measure '^ZEVRA 0\.10\.5' "$bin"; }
measure_goxel() { measure '^Goxel' "$(command -v goxel)"; }

compare_with_goxel "$runs" "% (of one core)"
