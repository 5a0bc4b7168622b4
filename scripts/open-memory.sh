#!/usr/bin/env bash
# Resident memory of the editor while it opens a file and then stands idle:
# starts it on its own virtual display with the file on its command line,
# gives it the input focus, samples /proc every half second for the given
# time and prints the resident memory (VmRSS) of each sample, then the peak
# (VmHWM) and the seconds until the last sample that rose by 1% or more.
# Without a file it measures the idle editor with its default model.
# Usage: scripts/open-memory.sh ZEVRA_BINARY [file] [seconds]
set -euo pipefail
if [ -z "${OPEN_MEMORY_DISPLAY:-}" ]; then
  OPEN_MEMORY_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi
bin=$(realpath "$1")
file=${2:-}
seconds=${3:-20}

field() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$2/status"; }

if [ -n "$file" ]; then "$bin" "$(realpath "$file")" >/dev/null 2>&1 & else "$bin" >/dev/null 2>&1 & fi
pid=$!
start=$(date +%s.%N)
focused=""
settled=0
last=0
for i in $(seq 1 $((seconds * 2))); do
  sleep 0.5
  [ -d "/proc/$pid" ] || { echo "the editor ended early" >&2; exit 1; }
  if [ -z "$focused" ]; then
    win=$(xdotool search --name '^ZEVRA 0\.10\.5' 2>/dev/null | head -n1 || true)
    if [ -n "$win" ]; then xdotool windowfocus "$win" 2>/dev/null || true; focused=1; fi
  fi
  rss=$(field VmRSS "$pid")
  now=$(awk -v s="$start" -v n="$(date +%s.%N)" 'BEGIN { printf "%.1f", n - s }')
  if [ "$rss" -gt $((last + last / 100)) ]; then settled=$now; fi
  last=$rss
  printf "%5s s  %8.1f MB\n" "$now" "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')"
done
peak=$(field VmHWM "$pid")
kill -TERM "$pid"
wait "$pid" || true
awk -v p="$peak" -v s="$settled" 'BEGIN { printf "peak %.1f MB, last rise at %s s\n", p / 1024, s }'
