#!/usr/bin/env bash
# The real program on the headless Wayland desktop (run inside run_in_stage.sh):
# a full-screen recording WITH SOUND through the portal. A clip with white
# flashes and beeps at the same instants plays on the desktop (mpv, which
# keeps its picture and sound in step) and into a PulseAudio null sink the
# program records from. Checks the merged file: its size, the desktop's
# pixels at known places, a sound stream with sound in it, and each beep
# within 40 ms of its flash (with `sync`; otherwise the offsets are only
# printed, so the picture and sound checks stand on their own).
#   sound_program_test.sh <quillo> [sync]
set -euo pipefail
program=$1
sync=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/lib-virtual-display.sh"
. "$here/program_lib.sh"
program_dir sound
player=
extra_cleanup() {
  [ -n "$player" ] && kill "$player" 2>/dev/null && wait "$player" 2>/dev/null
  # Only this stage's server: its pid file is in the stage's runtime folder.
  [ -n "${QUILLO_PULSE:-}" ] && pulseaudio --kill >/dev/null 2>&1
}

start_sound_server
[ -n "${QUILLO_PULSE:-}" ] || fail "no PulseAudio server"

# 6.5 s of black with a 200 ms white flash and beep at 2 s and at 4.5 s.
enable='between(t,2,2.2)+between(t,4.5,4.7)'
ffmpeg -v error -y -f lavfi -i color=c=black:s=320x240:r=50:d=6.5 \
  -f lavfi -i sine=frequency=1000:sample_rate=48000:d=6.5 \
  -filter_complex "[0:v]drawbox=x=0:y=0:w=320:h=240:color=white:t=fill:enable='$enable'[v];[1:a]volume=volume='if($enable,1,0)':eval=frame[a]" \
  -map '[v]' -map '[a]' -c:v libx264 -preset ultrafast -c:a pcm_s16le "$dir/clip.mkv"

program_copy "$program"
printf '[default]\nsound=1\n' >defualt.ini
./quillo --start-recording >program.log 2>&1 &
pid=$!
# Recording once the temporary video has frames (the sound input opens first).
# The camera's compressors are probed on XWayland's screen, so the list holds
# the catalogue and the start asks nothing ("Notice" would ask whether to
# take the default compressor).
video=
for _ in $(seq 1 150); do
  if xdotool search --name '^Notice$' >/dev/null 2>&1; then
    fail "the start asked about the compressor: the compressor list is empty"
  fi
  # A frame in it (a still screen gives few and small ones: only new
  # pictures are written, so its size says little).
  video=$(find .quillo-temp -name 'tmpVideoStream-*' 2>/dev/null | head -n1 || true)
  if [ -n "$video" ]; then
    frames=$(ffprobe -v quiet -count_packets -select_streams v:0 \
      -show_entries stream=nb_read_packets -of csv=p=0 "$video" 2>/dev/null || true)
    [ "${frames:-0}" -ge 1 ] 2>/dev/null && break
  fi
  video=
  sleep 0.1
done
[ -n "$video" ] || fail "no recording with sound started"
sleep 0.5
mpv --no-config --really-quiet --vo=wlshm --hwdec=no --audio-device=pulse/rec_sink \
  --keep-open=no clip.mkv >player.log 2>&1 &
player=$!
# The player's window floating where nothing else is checked, well before
# the first flash.
for _ in $(seq 1 50); do
  swaymsg -t get_tree 2>/dev/null | grep -q '"app_id": "mpv"' && break
  sleep 0.05
done
swaymsg '[app_id="mpv"] floating enable, resize set 320 240, move position 1500 700' >/dev/null ||
  fail "could not place the player's window"
wait "$player" || fail "the player failed: $(cat player.log)"
player=
sleep 0.5
# Stopped as a user of a Wayland desktop does, by the command bound to a key.
./quillo --stop || fail "quillo --stop did not stop the recording with sound"

# Saved once the merge is done: the program leaves the target alone until then.
for _ in $(seq 1 300); do
  kinds=$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 1.avi 2>/dev/null | tr '\n' ' ' || true)
  [ "$kinds" = "video audio " ] && break
  sleep 0.1
done
[ "$kinds" = "video audio " ] || fail "streams '$kinds', want a video and a sound stream"
size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 1.avi)
[ "$size" = "1920,1080" ] || fail "size $size, want 1920,1080"

# The main window is back once the recording is saved.
for _ in $(seq 1 50); do
  xdotool search --onlyvisible --class '^quillo$' >/dev/null 2>&1 && break
  sleep 0.1
done
xdotool search --onlyvisible --class '^quillo$' >/dev/null 2>&1 ||
  fail "the main window did not come back after the recording"

# Every position of the player's place (an empty chunk repeats the frame
# before it) at the stream's own rate (its time base: the guessed frame rate
# follows the chunks that hold pictures, which through the portal are only
# the new ones), and the sound at 8 kHz mono.
base=$(ffprobe -v error -select_streams v:0 -show_entries stream=time_base -of csv=p=0 1.avi)
rate=${base#*/}/${base%/*}
ffmpeg -v error -i 1.avi -map 0:v:0 -fps_mode cfr -r "$rate" \
  -vf 'crop=320:240:1500:700,scale=32:24' -f rawvideo -pix_fmt gray player.gray
ffmpeg -v error -i 1.avi -map 0:a:0 -ac 1 -ar 8000 -f s16le sound.s16
python3 - frame.rgb player.gray sound.s16 "$rate" "$sync" <<'PY' || fail "the recording's picture or sound is wrong"
import array, math, subprocess, sys
frame, player, sound, rate, sync = sys.argv[1:6]
num, den = (int(v) for v in rate.split('/'))
fps = num / den
bad = 0
def px(x, y):
    i = (y * 1920 + x) * 3
    return tuple(data[i:i + 3])

# Flashes: the first position of each run of 50 to 500 ms of bright frames
# with the player's black on both sides (before the player shows and after
# it closes, the desktop's background is there).
g = open(player, 'rb').read()
n = 32 * 24
bright = []
for i in range(len(g) // n):
    f = g[i * n:(i + 1) * n]
    bright.append(sum(f[y * 32 + x] for y in (11, 12) for x in (15, 16)) / 4 > 128)
flashes, i = [], 0
while i < len(bright):
    if not bright[i]:
        i += 1
        continue
    j = i
    while j < len(bright) and bright[j]:
        j += 1
    if i > 0 and j < len(bright) and 0.05 <= (j - i) / fps <= 0.5:
        flashes.append(i / fps)
    i = j

# Beeps: the first loud sample of at least 100 ms of loud 10 ms windows.
s = array.array('h')
s.frombytes(open(sound, 'rb').read())
peak = max((abs(v) for v in s), default=0)
rms = math.sqrt(sum(v * v for v in s) / len(s)) if s else 0
print(f"sound: {len(s) / 8000:.2f} s, peak {peak}, rms {rms:.0f}")
if peak < 3000:
    print("the sound stream is silent")
    bad += 1
beeps, loud = [], 0
threshold = peak // 4
for w in range(len(s) // 80):
    wp = max(abs(v) for v in s[w * 80:(w + 1) * 80])
    loud = loud + 1 if wp > threshold else 0
    if loud == 10:
        first = (w + 1 - 10) * 80
        while abs(s[first]) <= threshold:
            first += 1
        beeps.append(first / 8000)
print(f"flashes {flashes}, beeps {beeps} ({fps:g} positions a second)")

# A frame between the flashes (where the player shows black; the player
# starts when the machine lets it, so not at a fixed time of the file): the
# test window (#cc3322) where sway placed it, the player's black picture and
# the desktop's background where the main window was (it is hidden while
# recording: sway does not minimise), in the middle too (no stop control
# there: it sits in the top right).
between = (flashes[0] + flashes[1]) / 2 if len(flashes) == 2 else 3.5
subprocess.run(['ffmpeg', '-v', 'error', '-y', '-ss', f'{between:.3f}', '-i', '1.avi',
                '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', frame], check=True)
data = open(frame, 'rb').read()
for (x, y), want in [((300, 250), (0xcc, 0x33, 0x22)), ((120, 120), (0xcc, 0x33, 0x22)),
                     ((1520, 720), (0, 0, 0)), ((1800, 920), (0, 0, 0)),
                     ((10, 10), (0x33, 0x66, 0x99)), ((960, 540), (0x33, 0x66, 0x99)),
                     ((700, 1000), (0x33, 0x66, 0x99))]:
    got = px(x, y)
    # Microsoft Video 1 keeps 5 bits a channel.
    if any(abs(a - b) > 12 for a, b in zip(got, want)):
        print(f"pixel {x},{y} at {between:.2f} s: got {got}, want {want}")
        bad += 1
if len(flashes) != 2 or len(beeps) != 2:
    print("want two flashes and two beeps")
    bad += 1
else:
    for f, b in zip(flashes, beeps):
        offset = (b - f) * 1000
        print(f"flash at {f:.3f} s, beep at {b:.3f} s: sound {offset:.0f} ms after the picture")
        if sync and abs(offset) > 40:
            bad += 1
sys.exit(1 if bad else 0)
PY
kill -TERM "$pid"
wait "$pid" || true
pid=
echo "ok"
