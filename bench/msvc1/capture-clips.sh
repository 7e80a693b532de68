#!/usr/bin/env bash
# Captures the four 1920x1080 benchmark clips of the Microsoft Video 1 encoder
# from a real X screen: a private Xvfb with openbox on display :N, content drawn
# with xterm, xdotool and ffplay, frames grabbed with ffmpeg's x11grab at 10 fps
# and stored losslessly (FFV1, B,G,R,X) so both encoders see the same pixels.
#
#   capture-clips.sh <output folder> [display number, default 53] [frames, default 40]
#
# Writes still-text.mkv, scrolling-text.mkv, moving-window.mkv, moving-picture.mkv.
set -euo pipefail
out=${1:?output folder}
num=${2:-53}
frames=${3:-40}
mkdir -p "$out"
export DISPLAY=":$num"

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1
# A desktop background with a gradient, as a real desktop has.
display -window root -size 1920x1080 gradient:'#3a6ea5-#10243f' >/dev/null 2>&1 || true

capture() {  # name
  ffmpeg -v error -y -f x11grab -draw_mouse 0 -framerate 10 -video_size 1920x1080 -i "$DISPLAY" \
    -frames:v "$frames" -c:v ffv1 -pix_fmt bgr0 "$out/$1.mkv"
}

text_windows() {
  xterm -geometry 100x50+20+20 -e sh -c 'ls -l /usr/bin | head -48; sleep 100000' &
  pids+=($!)
  xterm -fa 'DejaVu Sans Mono' -fs 10 -geometry 110x45+760+40 \
    -e sh -c 'head -60 /usr/share/common-licenses/GPL-3; sleep 100000' &
  pids+=($!)
  xterm -fa 'WenQuanYi Micro Hei Mono' -fs 12 -geometry 80x20+900+700 -bg '#fdf6e3' -fg '#222' \
    -e sh -c 'printf "屏幕录像助手 录像参数设置 视频输出质量\n"; fc-list | head -18; sleep 100000' &
  pids+=($!)
  sleep 2
} 2>/dev/null

# 1. A still desktop with text.
text_windows
capture still-text

# 2. Scrolling text in a large terminal over the others.
xterm -fa 'DejaVu Sans Mono' -fs 10 -geometry 150x55+300+120 -e sh -c \
  'while :; do cat /usr/share/common-licenses/GPL-3; done | while IFS= read -r l; do printf "%s\n" "$l"; sleep 0.004; done' &
scroller=$!
pids+=($scroller)
sleep 2
capture scrolling-text
kill "$scroller"
sleep 1

# 3. A window dragged across the desktop.
xterm -fa 'DejaVu Sans Mono' -fs 11 -geometry 90x30+100+100 -title mover \
  -e sh -c 'ls -la /etc | head -28; sleep 100000' &
pids+=($!)
sleep 2
win=$(xdotool search --sync --name '^mover$' | head -1)
(
  x=100; y=100
  for _ in $(seq 1 $((frames * 3))); do
    x=$((x + 12)); y=$((y + 4))
    xdotool windowmove "$win" "$x" "$y"
    sleep 0.033
  done
) &
mover=$!
capture moving-window
kill "$mover" 2>/dev/null || true

# 4. A full-screen moving picture (a zoom into the Mandelbrot set, rendered first).
ffmpeg -v error -y -f lavfi -i "mandelbrot=size=1920x1080:rate=10:start_scale=1.5" \
  -frames:v $((frames + 30)) -c:v ffv1 "$out/.picture-source.mkv"
ffplay -v error -fs -an -loop 0 "$out/.picture-source.mkv" &
pids+=($!)
sleep 3
capture moving-picture
rm -f "$out/.picture-source.mkv"
echo "clips written to $out"
