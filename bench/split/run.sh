#!/usr/bin/env bash
# Runs the split benchmark on a private Xvfb (display :N, 1920x1080, with
# openbox) and prints its table.
#
#   bench/split/run.sh [build dir, default build] [display number, default 57] [bench options...]
#
# Bench options: --frames N (default 60), --runs R (default 3), --only MSVC,H264, --dir D.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
num=${2:-57}
shift $(( $# > 2 ? 2 : $# ))
bench="$build/bench/split/split_bench"
[ -x "$bench" ] || { echo "build split_bench first (cmake --build $build --target split_bench)" >&2; exit 2; }
. "$here/../lib-bench-screen.sh"
start_bench_display split-bench
"$bench" "$@"
