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
. "$here/../lib-bench-screen.sh"
start_bench_display recorder-bench
start_moving_screen

out="$build/recorder-bench"
"$bench" --dir "$out" --stages 30 "$@"
