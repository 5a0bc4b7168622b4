#!/usr/bin/env bash
# Measures the time from starting the editor to its first drawn frame (the
# window shows the default model), beside Goxel's (Debian package goxel, a
# peer editor) when that is installed. Each repetition starts both programs,
# one after the other, the order alternating; a first unmeasured run of each
# warms the shader caches. The window is polled every 5 ms by a small X client
# (first-frame-probe.c, compiled here), so the figures are not those of the
# polling. Prints every run, then median, minimum and maximum of each program
# and the ratio of the medians (peer-compare.sh).
# Runs on its own virtual display (1600 x 1000, 24 bits).
# Usage: scripts/first-frame.sh ZEVRA_BINARY [runs]
set -euo pipefail
if [ -z "${FIRST_FRAME_DISPLAY:-}" ]; then
  FIRST_FRAME_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
source "$here/peer-compare.sh"
bin=$(realpath "$1")
runs=${2:-7}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cc -O2 -o "$tmp/probe" "$here/first-frame-probe.c" -lX11

# What marks the first drawn frame: the grey model in a 40 x 40 region of
# the view on both sides. (The region is read every 5 ms through the X
# server, which also shows the program's frames: reading the whole view
# instead, as this script first did, took the server's and a processor's
# time from the program measured alone, 0.4 s a start on one processor.)
# The editor's default cube covers the region with its front face.
measure_zevra() { "$tmp/probe" -n 'ZEVRA 0.10.5' -r 40x40+600+400 -f 0.5:1.01 -- "$bin"; }
# Goxel's window fills the screen; its default cube sits in the middle.
measure_goxel() { "$tmp/probe" -n 'Goxel' -r 40x40+785+470 -f 0.1:0.9 -- "$(command -v goxel)"; }

for p in zevra goxel; do
  if [ $p = zevra ] || command -v goxel >/dev/null; then "measure_$p" >/dev/null || true; fi  # warm-up
done
compare_with_goxel "$runs" ms
