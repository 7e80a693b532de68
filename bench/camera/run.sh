#!/usr/bin/env bash
# Runs the screen camera benchmarks on a private Xvfb (display :N, 1920x1080,
# with openbox) whose screen keeps changing: a terminal scrolling text while
# it is moved across the screen, and ffplay playing a test pattern. Prints the
# table of camera_bench and leaves it in <build dir>/camera-bench/.
#
#   bench/camera/run.sh [build dir, default build-bench] [display number, default 61] [bench options...]
#
# Bench options: record|merge|all, --seconds S (default 10), --rate FPS (default 30),
# --only H264,MSVC (entries to record), --merge-seconds S (default 600).
# BENCH_SCREEN=WxH sets the screen's size (default 1920x1080). BENCH_PERF=FILE
# records the bench under perf (cpu-clock at 499 Hz and every context switch,
# with call chains) into FILE; perf-stages.sh FILE gives the stages.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build-bench}
num=${2:-61}
shift $(( $# > 2 ? 2 : $# ))
bench="$build/bench/camera/camera_bench"
[ -x "$bench" ] || { echo "build camera_bench first (cmake --build $build --target camera_bench)" >&2; exit 2; }
. "$here/../lib-bench-screen.sh"
start_bench_display camera-bench
start_moving_screen

out="$build/camera-bench"
if [ -n "${BENCH_PERF:-}" ]; then
  perf record -q -o "$BENCH_PERF" -g -e cpu-clock/freq=499/ -e context-switches/period=1/ \
    -- "$bench" --dir "$out" "$@"
else
  "$bench" --dir "$out" "$@"
fi
