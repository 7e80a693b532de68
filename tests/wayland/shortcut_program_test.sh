#!/usr/bin/env bash
# The real program beside the mock portal (run inside run_with_mock.sh, mode
# BGRx): a full-screen recording through the portal, silent or (with `sound`,
# inside with_sound.sh) with sound, stopped by the desktop's shortcut. The
# program's windows go to an X server of this test's own, as large as the
# mock's stream (640x480). Checks that the shortcut is bound only while the
# recording runs and asks for the stop hotkey (Esc), that its press stops
# the recording (the file finished, the frame count within the recording's
# time, `quillo --stop` then finds nothing running).
#   shortcut_program_test.sh <quillo> [sound]
set -euo pipefail
program=$1
sound=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/program_lib.sh"
program_dir shortcut
xvfb=
extra_cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
}
mock() {  # method [args...]: the mock's test control
  dbus-send --session --print-reply=literal --dest=org.freedesktop.impl.portal.desktop.quillomock \
    /org/freedesktop/portal/desktop "org.quillo.MockControl.$1" "${@:2}"
}

Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do
  [ -s "$dir/display" ] && break
  sleep 0.1
done
[ -s "$dir/display" ] || fail "no X server"
export DISPLAY=":$(head -n1 "$dir/display")"
unset WAYLAND_DISPLAY XDG_SESSION_TYPE

program_copy "$program"
printf '[default]\nCapture=portal\nsound=%d\n' "$([ -n "$sound" ] && echo 1 || echo 0)" >defualt.ini
./quillo --start-recording >program.log 2>&1 &
pid=$!
sleep 0.5
[ -z "$(mock Bound | tr -d ' \n')" ] || fail "a shortcut is held before the recording: $(mock Bound)"
# Recording once the file has its first frames (with sound: the temporary video).
recorded() {
  if [ -n "$sound" ]; then
    [ -n "$(find .quillo-temp -name 'tmpVideoStream-*' -size +1k 2>/dev/null | head -n1)" ]
  else
    [ -s 1.avi ]
  fi
}
for _ in $(seq 1 150); do
  recorded && break
  sleep 0.1
done
recorded || fail "no recording started"
bound=
for _ in $(seq 1 50); do
  bound=$(mock Bound | sed 's/^ *//')
  [ -n "$bound" ] && break
  sleep 0.1
done
[ "$bound" = "stop-recording|停止屏幕录像|Escape" ] || fail "bound: '$bound'"
started=$(date +%s%N)
sleep 3
pressed=$(mock Activate string:stop-recording | awk '{print $NF}')
stopped=$(date +%s%N)
[ "$pressed" = 1 ] || fail "the press reached $pressed sessions"

# The stream's header lengths are written when the file is finished; with
# sound, the file appears once the merge has saved it.
info=
for _ in $(seq 1 300); do
  info=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height,nb_frames,avg_frame_rate \
    -of default=noprint_wrappers=1 1.avi 2>/dev/null || true)
  echo "$info" | grep -q '^nb_frames=[1-9]' && break
  sleep 0.1
done
echo "$info"
if [ -n "$sound" ]; then
  kinds=$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 1.avi | tr '\n' ' ')
  [ "$kinds" = "video audio " ] || fail "streams '$kinds', want a video and a sound stream"
fi
set +e
./quillo --stop >/dev/null
after=$?
set -e
[ "$after" -eq 1 ] || fail "after the press --stop should find nothing recording (exit $after)"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
# The key is let go with the recording.
for _ in $(seq 1 50); do
  [ -z "$(mock Bound | tr -d ' \n')" ] && break
  sleep 0.1
done
[ -z "$(mock Bound | tr -d ' \n')" ] || fail "the shortcut is still held after the recording"

width=$(echo "$info" | sed -n 's/^width=//p')
height=$(echo "$info" | sed -n 's/^height=//p')
frames=$(echo "$info" | sed -n 's/^nb_frames=//p')
# Frames a second of the file (the camera's stream rate is not the
# recorder's): the header's average, a whole number here.
rate=$(echo "$info" | sed -n 's/^avg_frame_rate=//p' | awk -F/ '{ printf "%d", ($2 ? $1 / $2 : 0) + 0.5 }')
[ "$width" = 640 ] && [ "$height" = 480 ] || fail "size ${width}x${height}, want 640x480"
# At most one position per period of the time between the first frame and
# the press, plus the frames before that; at least the 3 s recorded after it.
check_frame_count "$frames" "$rate" "$started" "$stopped"
# The mock's colour (#1188ee) in a frame from the middle.
ffmpeg -v error -i 1.avi -vf "select=eq(n\,$(( frames / 2 )))" -frames:v 1 -f rawvideo -pix_fmt rgb24 frame.rgb
python3 - frame.rgb <<'PY' || fail "pixels differ"
import sys
data = open(sys.argv[1], 'rb').read()
i = (240 * 640 + 320) * 3
got = tuple(data[i:i + 3])
sys.exit(0 if all(abs(a - b) <= 12 for a, b in zip(got, (0x11, 0x88, 0xee))) else print(got) or 1)
PY
kill -TERM "$pid"
wait "$pid" || true
pid=
echo "ok: ${frames} frames in ${elapsed_ms} ms, stopped by the desktop's shortcut"
