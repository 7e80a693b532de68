#!/usr/bin/env bash
# The real program on the headless Wayland desktop (run inside run_in_stage.sh):
# the stop control of a recording through the portal sits where the program
# put it (the top right, not where sway puts new windows: the middle) and a
# click on it stops the recording, whose file is then finished.
#   stop_control_test.sh <quillo>
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/program_lib.sh"
program_dir stop

program_copy "$program"
./quillo --start-recording >program.log 2>&1 &
pid=$!
wait_for_first_file
control=
for _ in $(seq 1 50); do
  control=$(xdotool search --onlyvisible --name '^停止录像$' 2>/dev/null | head -n1 || true)
  [ -n "$control" ] && break
  sleep 0.1
done
[ -n "$control" ] || fail "no stop control shown while recording"
sleep 1
eval "$(xdotool getwindowgeometry --shell "$control")"
echo "stop control ${WIDTH}x${HEIGHT} at $X,$Y"
screen_width=$(xdotool getdisplaygeometry | cut -d' ' -f1)
[ "$Y" -le 100 ] && [ $((X + WIDTH)) -ge $((screen_width - 100)) ] ||
  fail "stop control at $X,$Y, want the top right"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
for _ in $(seq 1 50); do
  nb=$(ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 1.avi 2>/dev/null || true)
  [ -n "$nb" ] && [ "$nb" -gt 0 ] 2>/dev/null && break
  sleep 0.1
done
set +e
./quillo --stop >/dev/null
after=$?
set -e
[ "$after" -eq 1 ] || fail "the click did not stop the recording (--stop exit $after)"
[ -n "$nb" ] && [ "$nb" -gt 0 ] 2>/dev/null || fail "the stopped recording's file is not finished"
echo "ok: stopped by a click, ${nb} frames"
