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
export DISPLAY=":$num"
pids=()
own_runtime=
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ]; then
  own_runtime=$(mktemp -d "${TMPDIR:-/tmp}/split-bench.XXXXXX")
  chmod 700 "$own_runtime"
  export XDG_RUNTIME_DIR=$own_runtime
fi
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -z "$own_runtime" ] || rm -rf "$own_runtime"
}
trap cleanup EXIT
Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { echo "could not start Xvfb on $DISPLAY" >&2; exit 1; }
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1
"$bench" "$@"
