#!/usr/bin/env bash
# Runs a command beside the mock portal backend in the given mode and stops
# everything afterwards: run_with_mock.sh <mode> <mock-program> <command...>
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/lib-wayland.sh"
mode=$1
mock=$2
shift 2
unset XDG_RUNTIME_DIR DISPLAY WAYLAND_DISPLAY
trap stop_wayland_stage EXIT
if ! start_mock_portal_stage "$mode" "$mock" "$here"; then
  for f in "$QUILLO_WL_STAGE"/*.log; do echo "== $f"; tail -n 20 "$f"; done >&2
  exit 1
fi
QUILLO_MOCK_PORTAL=$mode "$@"
