#!/usr/bin/env bash
# Runs a command on a private headless Wayland desktop (scripts/lib-wayland.sh)
# and stops the desktop afterwards: run_in_stage.sh <test-window> <command...>
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/lib-wayland.sh"
window=$1
shift
unset XDG_RUNTIME_DIR DISPLAY WAYLAND_DISPLAY
trap stop_wayland_stage EXIT
if ! start_wayland_stage "$window"; then
  for f in "$QUILLO_WL_STAGE"/*.log; do echo "== $f"; tail -n 20 "$f"; done >&2
  exit 1
fi
"$@"
