#!/usr/bin/env bash
# The real editor on the display of the test run, driven as a user would:
#  1. start it without a file: a window titled "ZEVRA 0.10.5" shows the
#     default cube; Ctrl+S saves it (the save dialog answers with a path);
#  2. start it on that project: the title names the file and the cube shows;
#  3. start it on a project cut short: the title names no file, the
#     "load error" pop-up dims the view; after "ok" the view shows empty,
#     Ctrl+S asks for a path and the damaged file keeps its bytes;
#  4. each time, SIGTERM closes it cleanly (exit status 0).
# Usage: smoke_test.sh ZEVRA_BINARY
set -euo pipefail
# ImageMagick from its Debian package, ahead of any other "convert" in PATH.
convert=/usr/bin/convert
[ -x "$convert" ] || convert=convert
bin=$1
work=$(mktemp -d)
pid=
holder=
cleanup() {
  [ -n "${KEEP_SHOT:-}" ] && cp "$work/shot.xwd" "$KEEP_SHOT" 2>/dev/null
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  [ -n "$holder" ] && kill "$holder" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A client connected while the script runs (an idle xdotool). Unless started
# with -noreset, the X server resets when its last client leaves (here the
# editor stopped between two starts) and drops a client it accepted just
# before, as the next start's xdotool could be. One that meets a reset the
# previous program's exit began exits at once, and is started again.
for _ in $(seq 1 20); do
  xdotool sleep 86400 2>/dev/null &
  holder=$!
  sleep 0.2
  kill -0 "$holder" 2>/dev/null && break
  holder=
done

# Starts the editor with the given arguments and waits for its window.
start() {
  local title=$1
  shift
  "$bin" "$@" >"$work/out.txt" 2>&1 &
  pid=$!
  local pattern
  pattern="^$(printf '%s' "$title" | sed 's/[][\.*^$]/\\&/g')\$"
  win=$(timeout 120 xdotool search --sync --name "$pattern" | head -n1)
  [ -n "$win" ] || { echo "no window titled '$title' within 120 s"; exit 1; }
  echo "window: $title"
}

# The editor draws only while its window has the focus, as a user's click
# gives it. The view (928 x 750 at 217, 5 in a 1150 x 760 window) is a light
# grey background with a lighter frame grid; the model is what is darker.
# expectView waits until two measures of a screenshot meet an awk condition,
# else fails with the message:
#  f  the fraction of the view darker than 75 % grey;
#  g  the mean grey (0 black, 1 white) of a patch of the view far from the
#     model and the pop-up (100 x 100 at 1000, 600): about 0.93 when drawn,
#     0.68 dimmed by a pop-up, 0 before the first frame.
# With a point (x y) given, each try first clicks there (to close a pop-up).
expectView() {
  local condition=$1 failure=$2 fraction= grey=
  shift 2
  for _ in $(seq 1 80); do
    xdotool windowfocus "$win" 2>/dev/null || true
    sleep 1
    if [ $# -eq 2 ]; then
      xdotool mousemove --window "$win" "$1" "$2" click 1
      sleep 0.5
    fi
    xwd -silent -id "$win" >"$work/shot.xwd" 2>/dev/null || continue
    fraction=$("$convert" "$work/shot.xwd" -crop 928x750+217+5 +repage -colorspace gray \
      -threshold 75% -negate -format "%[fx:mean]" info:)
    grey=$("$convert" "$work/shot.xwd" -crop 100x100+1000+600 +repage -colorspace gray -format "%[fx:mean]" info:)
    awk -v f="$fraction" -v g="$grey" "BEGIN { exit !($condition) }" && break
  done
  echo "dark fraction of the view: ${fraction:-none}, grey of its patch: ${grey:-none}"
  [ -n "$fraction" ] && awk -v f="$fraction" -v g="$grey" "BEGIN { exit !($condition) }" || { echo "$failure"; exit 1; }
}

# Some of the view is the model.
expectModel() { expectView "f > 0.02 && f < 0.5" "the view shows no model" "$@"; }
# The view drawn without a model, and not dimmed: almost nothing is dark.
expectEmptyView() { expectView "f < 0.005 && g > 0.85" "the view is not the empty document" "$@"; }
# The load error pop-up is up: it dims the view. Under a slow start the
# window shows its first frame (the empty view) before the pop-up's, so a
# click meant for "ok" must wait for it, or it lands on the view and the
# pop-up opens after it.
expectPopUp() { expectView "g > 0.5 && g < 0.8" "no load error pop-up"; }

# Ctrl+S, then the file must appear with some content.
saveWithCtrlS() {
  xdotool key ctrl+s
  for _ in $(seq 1 600); do [ -s "$1" ] && break; sleep 0.2; done
  [ -s "$1" ] || { echo "$2 within 120 s"; exit 1; }
}

stop() {
  kill -TERM "$pid"
  local status=0
  wait "$pid" || status=$?
  pid=
  [ "$status" -eq 0 ] || { echo "exit status $status"; cat "$work/out.txt"; exit 1; }
  echo "closed cleanly"
}

project="$work/my ship.zvr"
ZEVRA_DIALOG_ANSWER="$project" start "ZEVRA 0.10.5"
expectModel
saveWithCtrlS "$project" "Ctrl+S saved nothing"
stop

start "ZEVRA 0.10.5 [my ship.zvr]" "$project"
expectModel
stop

broken="$work/broken ship.zvr"
head -c 200 "$project" >"$broken"
cp "$broken" "$work/broken.orig"
rescued="$work/rescued.zvr"
ZEVRA_DIALOG_ANSWER="$rescued" start "ZEVRA 0.10.5" "$broken"
expectPopUp
# The pop-up sits in the middle of the window, its "ok" 34 pixels below.
expectEmptyView 575 414
saveWithCtrlS "$rescued" "Ctrl+S after a failed start-up load saved nothing"
cmp -s "$broken" "$work/broken.orig" || { echo "the file that did not load was changed"; exit 1; }
echo "damaged file kept, document saved as rescued.zvr"
stop
