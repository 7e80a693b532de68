#!/usr/bin/env bash
# Runs the Microsoft Video 1 benchmark: captures the clips once (under a
# private Xvfb on display :N, see capture-clips.sh) into <build dir>/msvc1-clips
# and prints the comparison table of msvc1_bench.
#
#   bench/msvc1/run.sh [build dir, default build] [display number, default 53] [bench options...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
num=${2:-53}
shift $(( $# > 2 ? 2 : $# ))
clips="$build/msvc1-clips"
names=(still-text scrolling-text moving-window moving-picture)
if [ ! -s "$clips/moving-picture.mkv" ]; then
  "$here/capture-clips.sh" "$clips" "$num" 40
fi
files=()
for n in "${names[@]}"; do files+=("$clips/$n.mkv"); done
"$build/bench/msvc1/msvc1_bench" "$@" "${files[@]}"
