#!/usr/bin/env bash
# Checks that two builds of the recorder write files that decode to the same
# pictures: on a private Xvfb (display :N) showing a fixed picture with the
# pointer at a fixed place, each build's recorder_bench records a short file
# with every catalogue entry; the first frames of each pair of files are
# decoded by ffmpeg and their hashes compared (framemd5: size and MD5 of every
# decoded picture).
#
#   bench/recorder/compare-pictures.sh <build A> <build B> [display number, default 62] [frames, default 8]
#
# Prints one line per entry (same / DIFFERENT) and exits 1 when any differs.
set -euo pipefail
a=${1:?build A}
b=${2:?build B}
num=${3:-62}
frames=${4:-8}
export DISPLAY=":$num"
work=$(mktemp -d "${TMPDIR:-/tmp}/compare-pictures.XXXXXX")
pids=()
own_runtime=
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ]; then
  own_runtime=$work/runtime
  mkdir -m 700 "$own_runtime"
  export XDG_RUNTIME_DIR=$own_runtime
fi
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { echo "could not start Xvfb on $DISPLAY" >&2; exit 1; }
# A fixed picture with fine detail, flat areas and gradients, as the root
# window's background; the pointer over it, so the cursor is drawn too.
ffmpeg -v error -y -f lavfi -i "testsrc2=size=1920x1080,format=rgb24" -frames:v 1 "$work/picture.png"
ffplay -v quiet -an -noborder -left 0 -top 0 -x 1920 -y 1080 -loop 0 "$work/picture.png" >/dev/null 2>&1 &
pids+=($!)
sleep 2
xdotool mousemove 700 500
sleep 1

for build in "$a" "$b"; do
  [ "$build" = "$a" ] && tag=A || tag=B
  "$build/bench/recorder/recorder_bench" --seconds 1.5 --keep --dir "$work/$tag" >"$work/$tag.log" 2>&1 || true
done

status=0
for fa in "$work"/A/ours-*.avi; do
  name=$(basename "$fa")
  fb="$work/B/$name"
  entry=${name#ours-}
  entry=${entry%.avi}
  if [ ! -s "$fb" ]; then
    echo "$entry: missing in B"
    status=1
    continue
  fi
  ha=$(ffmpeg -v error -i "$fa" -frames:v "$frames" -f framemd5 - | grep -v '^#' | awk -F, '{print $5 $6}')
  hb=$(ffmpeg -v error -i "$fb" -frames:v "$frames" -f framemd5 - | grep -v '^#' | awk -F, '{print $5 $6}')
  n=$(printf '%s\n' "$ha" | grep -c . || true)
  if [ -n "$ha" ] && [ "$ha" = "$hb" ]; then
    echo "$entry: same ($n decoded frames)"
  else
    echo "$entry: DIFFERENT"
    diff <(printf '%s\n' "$ha") <(printf '%s\n' "$hb") | head -6
    status=1
  fi
done
exit $status
