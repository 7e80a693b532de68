# Sourced by the benchmark scripts: a private Xvfb (display :$num, 1920x1080,
# or the size in BENCH_SCREEN such as 2560x1440, with openbox) and, on
# request, a screen that keeps changing. Everything
# started here is stopped when the sourcing script exits.
#   start_bench_display NAME    Xvfb + openbox on :$num; NAME names the runtime folder
#   start_moving_screen         a terminal scrolling text while it moves, and ffplay playing a pattern

bench_pids=()
bench_runtime=
bench_cleanup() {
  for p in "${bench_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -z "$bench_runtime" ] || rm -rf "$bench_runtime"
}
trap bench_cleanup EXIT

start_bench_display() {
  export DISPLAY=":$num"
  if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ]; then
    bench_runtime=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
    chmod 700 "$bench_runtime"
    export XDG_RUNTIME_DIR=$bench_runtime
  fi
  Xvfb "$DISPLAY" -screen 0 "${BENCH_SCREEN:-1920x1080}x24" -nolisten tcp >/dev/null 2>&1 &
  bench_pids+=($!)
  for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  xdpyinfo >/dev/null 2>&1 || { echo "could not start Xvfb on $DISPLAY" >&2; exit 1; }
  openbox >/dev/null 2>&1 &
  bench_pids+=($!)
  sleep 1
}

start_moving_screen() {
  export SDL_AUDIODRIVER=dummy
  display -window root -size "${BENCH_SCREEN:-1920x1080}" gradient:'#3a6ea5-#10243f' >/dev/null 2>&1 || true
  # Scrolling text: a large terminal printing lines without pause.
  xterm -T bench-scroller -fa 'DejaVu Sans Mono' -fs 10 -geometry 140x50+100+80 -e sh -c \
    'while :; do cat /usr/share/common-licenses/GPL-3; done | while IFS= read -r l; do printf "%s\n" "$l"; sleep 0.004; done' \
    >/dev/null 2>&1 &
  bench_pids+=($!)
  # A moving picture.
  ffplay -loglevel quiet -an -noborder -left 1200 -top 600 -f lavfi -i testsrc=size=640x360:rate=25 \
    >/dev/null 2>&1 &
  bench_pids+=($!)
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
  bench_pids+=($!)
  sleep 1
}
