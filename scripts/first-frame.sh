#!/usr/bin/env bash
# Measures the time from starting the editor to its first drawn view: the
# program is started on its own virtual display and its window is captured
# until the view shows the model. Prints milliseconds.
# Usage: scripts/first-frame.sh ZEVRA_BINARY [runs]
set -euo pipefail
# ImageMagick from its Debian package, ahead of any other "convert" in PATH.
convert=/usr/bin/convert
[ -x "$convert" ] || convert=convert
bin=$1
runs=${2:-5}
measure() {
  local start win fraction
  start=$(date +%s%N)
  "$bin" >/dev/null 2>&1 &
  local pid=$!
  win=$(timeout 30 xdotool search --sync --name '^ZEVRA 0\.10\.5$' | head -n1)
  while :; do
    xdotool windowfocus "$win" 2>/dev/null || true
    # The model is what is darker than 75 % grey in the light view; an
    # undrawn (black) window is dark all over and does not count.
    fraction=$(xwd -silent -id "$win" 2>/dev/null | "$convert" xwd:- -crop 928x750+217+5 +repage \
      -colorspace gray -threshold 75% -negate -format "%[fx:mean]" info: 2>/dev/null || echo 0)
    awk -v f="$fraction" 'BEGIN { exit !(f > 0.02 && f < 0.5) }' && break
  done
  echo $(( ($(date +%s%N) - start) / 1000000 ))
  kill -TERM "$pid"
  wait "$pid" || true
}
for _ in $(seq 1 "$runs"); do measure; done
