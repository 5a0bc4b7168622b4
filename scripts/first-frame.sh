#!/usr/bin/env bash
# Measures the time from starting the editor to its first drawn frame (the
# window shows the default model), beside Goxel's (Debian package goxel, a
# peer editor) when that is installed. Each repetition starts both programs,
# one after the other, the order alternating; a first unmeasured run of each
# warms the shader caches. The window is polled every 5 ms by a small X client
# (first-frame-probe.c, compiled here), so the figures are not those of the
# polling. Prints every run, then median, minimum and maximum of each program
# and the ratio of the medians.
# Runs on its own virtual display (1600 x 1000, 24 bits).
# Usage: scripts/first-frame.sh ZEVRA_BINARY [runs]
set -euo pipefail
if [ -z "${FIRST_FRAME_DISPLAY:-}" ]; then
  FIRST_FRAME_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
bin=$(realpath "$1")
runs=${2:-7}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cc -O2 -o "$tmp/probe" "$here/first-frame-probe.c" -lX11

# What marks the first drawn frame: grey model pixels in the view.
measure_zevra() { "$tmp/probe" -n 'ZEVRA 0.10.5' -r 928x750+217+5 -f 0.02:0.6 -- "$bin"; }
# Goxel's window fills the screen; its default cube sits in the middle.
measure_goxel() { "$tmp/probe" -n 'Goxel' -r 40x40+785+470 -f 0.1:0.9 -- "$(command -v goxel)"; }

programs=(zevra)
if command -v goxel >/dev/null; then
  programs+=(goxel)
else
  echo "goxel is not installed (apt-get install goxel): measuring zevra alone" >&2
fi
for p in "${programs[@]}"; do "measure_$p" >/dev/null; done  # warm-up
for r in $(seq 1 "$runs"); do
  order=("${programs[@]}")
  if [ $((r % 2)) -eq 0 ] && [ ${#programs[@]} -eq 2 ]; then order=(goxel zevra); fi
  line="run $r:"
  for p in "${order[@]}"; do
    ms=$("measure_$p")
    echo "$ms" >>"$tmp/$p"
    line+=" $p $ms ms"
  done
  echo "$line"
done
stats() { sort -n "$tmp/$1" | awk '{ v[NR] = $1 } END {
  m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
  printf "%.1f %.1f %.1f\n", m, v[1], v[NR] }'; }
for p in "${programs[@]}"; do
  read -r med lo hi < <(stats "$p")
  echo "$p: median $med ms (min $lo, max $hi) over $runs runs"
  eval "median_$p=$med"
done
if [ ${#programs[@]} -eq 2 ]; then
  awk -v z="$median_zevra" -v g="$median_goxel" 'BEGIN { printf "zevra / goxel: %.2f\n", z / g }'
fi
