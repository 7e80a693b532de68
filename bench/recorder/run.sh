#!/usr/bin/env bash
# Runs the silent recorder benchmark on a private Xvfb (display :N, 1920x1080,
# with openbox) whose screen keeps changing: a terminal scrolling text while
# it is moved across the screen, and ffplay playing a test pattern. Prints the
# table of recorder_bench and leaves it in <build dir>/recorder-bench/.
#
#   bench/recorder/run.sh [build dir, default build-bench] [display number, default 61] [bench options...]
#
# Bench options: --seconds S (default 10), --only H264,MJPG,... , --keep (keep the AVI files),
# --stages N (frames of the per-stage timing, default 30; 0 skips it), --no-recordings.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build-bench}
num=${2:-61}
shift $(( $# > 2 ? 2 : $# ))
bench="$build/bench/recorder/recorder_bench"
[ -x "$bench" ] || { echo "build recorder_bench first (cmake --build $build --target recorder_bench)" >&2; exit 2; }
export DISPLAY=":$num"
export SDL_AUDIODRIVER=dummy

pids=()
own_runtime=
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ]; then
  own_runtime=$(mktemp -d "${TMPDIR:-/tmp}/recorder-bench.XXXXXX")
  export XDG_RUNTIME_DIR=$own_runtime
fi
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -z "$own_runtime" ] || rm -rf "$own_runtime"
}
trap cleanup EXIT

Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { echo "could not start Xvfb on $DISPLAY" >&2; exit 1; }
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1
display -window root -size 1920x1080 gradient:'#3a6ea5-#10243f' >/dev/null 2>&1 || true

# Scrolling text: a large terminal printing lines without pause.
xterm -T bench-scroller -fa 'DejaVu Sans Mono' -fs 10 -geometry 140x50+100+80 -e sh -c \
  'while :; do cat /usr/share/common-licenses/GPL-3; done | while IFS= read -r l; do printf "%s\n" "$l"; sleep 0.004; done' \
  >/dev/null 2>&1 &
pids+=($!)
# A moving picture.
ffplay -loglevel quiet -an -noborder -left 1200 -top 600 -f lavfi -i testsrc=size=640x360:rate=25 \
  >/dev/null 2>&1 &
pids+=($!)
sleep 2

# The terminal moves back and forth across the screen, 20 pixels every 0.1 s.
(
  win=$(xdotool search --sync --name bench-scroller | head -n1)
  x=0; dx=20
  while :; do
    xdotool windowmove "$win" "$x" 80 >/dev/null 2>&1 || true
    x=$(( x + dx ))
    if [ "$x" -ge 700 ] || [ "$x" -le 0 ]; then dx=$(( -dx )); fi
    sleep 0.1
  done
) &
pids+=($!)
sleep 1

out="$build/recorder-bench"
"$bench" --dir "$out" --stages 30 "$@"
