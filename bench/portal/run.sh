#!/usr/bin/env bash
# Runs the portal benchmark on a private headless Wayland desktop whose test
# window animates at 30 fps:  bench/portal/run.sh [build dir] [seconds]
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$root/build}")
seconds=${2:-10}
. "$root/scripts/lib-wayland.sh"
unset XDG_RUNTIME_DIR DISPLAY WAYLAND_DISPLAY
out="$build/portal-bench"
mkdir -p "$out"
trap stop_wayland_stage EXIT
QUILLO_WL_PRELOAD="$build/tests/wayland/libquillo_wl_dmabuf_preload.so" \
QUILLO_WL_WINDOW_ARGS=--animate start_wayland_stage "$build/tests/wayland/quillo_wl_test_window" || exit 1
"$build/bench/portal/portal_bench" "$seconds" "$out" >"$out/portal-bench.txt"
rc=$?
cat "$out/portal-bench.txt"
exit $rc
