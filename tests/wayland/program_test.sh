#!/usr/bin/env bash
# The real program on the headless Wayland desktop (run inside run_in_stage.sh):
# a silent full-screen recording through the portal, stopped by `quillo --stop`.
# Checks the file's size, its frame count against the recording's time, the
# desktop's pixels at known places (no frame window, no black), the restore
# token kept in the settings file, and that a second stop says nothing runs.
#   program_test.sh <quillo>
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/program_lib.sh"
program_dir program

program_copy "$program"
./quillo --start-recording >program.log 2>&1 &
pid=$!
# Recording once the file has its first frames.
wait_for_first_file
started=$(date +%s%N)
sleep 3
./quillo --stop || fail "quillo --stop did not stop the recording (exit $?)"
stopped=$(date +%s%N)
set +e
./quillo --stop >/dev/null
second=$?
set -e
[ "$second" -eq 1 ] || fail "a second --stop should find nothing recording (exit $second)"

# The stream's header lengths are written when the file is finished.
for _ in $(seq 1 50); do
  info=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height,nb_frames,r_frame_rate \
    -of default=noprint_wrappers=1 1.avi 2>/dev/null || true)
  echo "$info" | grep -q '^nb_frames=[1-9]' && break
  sleep 0.1
done
echo "$info"
width=$(echo "$info" | sed -n 's/^width=//p')
height=$(echo "$info" | sed -n 's/^height=//p')
frames=$(echo "$info" | sed -n 's/^nb_frames=//p')
rate=$(echo "$info" | sed -n 's/^r_frame_rate=\([0-9]*\)\/1$/\1/p')
[ "$width" = 1920 ] && [ "$height" = 1080 ] || fail "size ${width}x${height}, want 1920x1080"
# Positions come from the recording's time: at most one per period of the
# time between the first frame and the stop, plus the frames before that.
check_frame_count "$frames" "$rate" "$started" "$stopped"

# Pixels of a frame from the middle, decoded by ffmpeg: the background
# (#336699), the test window (#cc3322) where sway placed it.
ffmpeg -v error -i 1.avi -vf "select=eq(n\,$(( frames / 2 )))" -frames:v 1 -f rawvideo -pix_fmt rgb24 frame.rgb
python3 - frame.rgb <<'PY' || fail "pixels differ"
import sys
data = open(sys.argv[1], 'rb').read()
w = 1920
def px(x, y):
    i = (y * w + x) * 3
    return tuple(data[i:i + 3])
checks = [((10, 10), (0x33, 0x66, 0x99)), ((1900, 1060), (0x33, 0x66, 0x99)),
          ((300, 250), (0xcc, 0x33, 0x22)), ((120, 120), (0xcc, 0x33, 0x22))]
bad = 0
for (x, y), want in checks:
    got = px(x, y)
    # Microsoft Video 1 keeps 5 bits a channel.
    if any(abs(a - b) > 12 for a, b in zip(got, want)):
        print(f"pixel {x},{y}: got {got}, want {want}")
        bad += 1
sys.exit(1 if bad else 0)
PY
grep -q '^PortalRestoreToken=.' defualt.ini 2>/dev/null || true
kill -TERM "$pid"
wait "$pid" || true
pid=
grep -q '^PortalRestoreToken=.' defualt.ini || fail "restore token not kept in the settings file"
echo "ok: ${frames} frames in ${elapsed_ms} ms"
