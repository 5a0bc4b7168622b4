#!/usr/bin/env bash
# How many frames the editor puts on screen, and what its main thread spends,
# when little or nothing changes: idle with the default model, a mouse button
# held still in the view, the Space key held (it repeats), a layer's name
# left open for typing (only its caret blinks), the render tool while its
# passes run, and a mouse button held still over its picture once converged
# (-c seconds later). The frames are counted from outside with the X Damage extension
# (frame-demand-probe.c, compiled here); the main thread's processor time
# comes from /proc. Each given binary is measured in turn, the order
# alternating over the repetitions, and each phase's figures are printed per
# run, then as medians with minimum and maximum.
# Runs on its own virtual display (1600 x 1000, 24 bits).
# With -f, every run opens that project file (its model framed in the view).
# Usage: scripts/frame-demand.sh [-s seconds] [-n runs] [-c seconds] [-f file.zvr] BINARY [BINARY...]
set -euo pipefail
if [ -z "${FRAME_DEMAND_DISPLAY:-}" ]; then
  FRAME_DEMAND_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
source "$here/peer-compare.sh"  # stat_of
seconds=4
runs=3
converge=10
file=()
while getopts "s:n:c:f:" o; do
  case $o in
    s) seconds=$OPTARG ;;
    n) runs=$OPTARG ;;
    c) converge=$OPTARG ;;
    f) file=("$(realpath "$OPTARG")") ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { echo "usage: $0 [-s seconds] [-n runs] [-c seconds] [-f file.zvr] BINARY [BINARY...]" >&2; exit 2; }
bins=()
for b in "$@"; do bins+=("$(realpath "$b")"); done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cc -O2 -o "$tmp/probe" "$here/frame-demand-probe.c" -lXdamage -lXfixes -lX11

title='ZEVRA 0.10.5'
# Window points of the default layout (1150 x 760): the middle of the view,
# on the default cube, the render button of unit mode, and the name of the
# first layer (a double click there opens it for typing).
view_x=681 view_y=380 render_x=81 render_y=142 layer_x=83 layer_y=598

# Processor time of a thread in clock ticks (user + system).
ticks() { awk '{ print $14 + $15 }' "/proc/$1/task/$1/stat"; }

# Frames per second and the main thread's share of one core over `seconds`.
watch_phase() {
  local pid=$1 before after fps
  before=$(ticks "$pid")
  fps=$("$tmp/probe" -n "$title" -s "$seconds" | awk '{ print $1 }')
  after=$(ticks "$pid")
  awk -v f="$fps" -v a="$after" -v b="$before" -v s="$seconds" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "%s %.0f\n", f, 100 * (a - b) / hz / s }'
}

# Watches one phase of the running editor and records it under `phase`
# (the caller's pid, key and line).
phase() {
  local name=$1 fps cpu
  read -r fps cpu < <(watch_phase "$pid")
  echo "$fps" >>"$tmp/$key.$name.fps"; echo "$cpu" >>"$tmp/$key.$name.cpu"
  line+="${line:+, }$name $fps fps $cpu%"
}

# A phase with the left button held still in the middle of the view.
held_phase() {
  xdotool mousemove --window "$win" $view_x $view_y
  sleep 0.5
  xdotool mousedown 1
  phase "$1"
  xdotool mouseup 1
}

measure() {
  local bin=$1 key=$2 pid win line=""
  "$bin" "${file[@]}" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 1 400); do
    win=$(xdotool search --onlyvisible --name "^$title" 2>/dev/null | head -n1 || true)
    [ -n "$win" ] && xdotool windowfocus --sync "$win" 2>/dev/null && break
    win=""
    sleep 0.05
  done
  [ -n "$win" ] || { echo "no window" >&2; kill "$pid"; return 1; }
  sleep 3
  phase idle
  held_phase held
  sleep 1
  xdotool keydown space
  phase key-held
  xdotool keyup space
  sleep 1
  xdotool mousemove --window "$win" $layer_x $layer_y
  sleep 0.3
  xdotool click --repeat 2 --delay 80 1
  sleep 0.3
  xdotool type ab
  xdotool mousemove --window "$win" $view_x $view_y
  sleep 1
  phase field
  xdotool key Escape
  sleep 1
  xdotool mousemove --window "$win" $render_x $render_y
  sleep 0.3
  xdotool mousedown 1
  sleep 0.1
  xdotool mouseup 1
  sleep 1
  phase render
  sleep "$converge"
  held_phase converged-held
  kill -TERM "$pid"
  wait "$pid" || true
  echo "$line"
}

echo "load before: $(uptime)"
for r in $(seq 1 "$runs"); do
  order=($(seq 0 $((${#bins[@]} - 1))))
  if [ $((r % 2)) -eq 0 ]; then order=($(printf '%s\n' "${order[@]}" | tac)); fi
  for i in "${order[@]}"; do
    echo -n "run $r, binary $i: "
    measure "${bins[$i]}" "$i" || echo "failed"
  done
done
for i in $(seq 0 $((${#bins[@]} - 1))); do
  echo "binary $i (${bins[$i]}):"
  for phase in idle held key-held field render converged-held; do
    [ -s "$tmp/$i.$phase.fps" ] || continue
    echo "  $phase: $(stat_of "$tmp/$i.$phase.fps" median) fps" \
      "($(stat_of "$tmp/$i.$phase.fps" min)..$(stat_of "$tmp/$i.$phase.fps" max)), main thread" \
      "$(stat_of "$tmp/$i.$phase.cpu" median)% ($(stat_of "$tmp/$i.$phase.cpu" min)..$(stat_of "$tmp/$i.$phase.cpu" max))"
  done
done
echo "load after: $(uptime)"
