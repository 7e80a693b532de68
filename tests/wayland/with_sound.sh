#!/usr/bin/env bash
# Runs a command with a PulseAudio server of the stage's own (a null sink
# "rec_sink", its monitor the default source) and stops that server after:
#   with_sound.sh <command...>   (inside run_in_stage.sh or run_with_mock.sh)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/lib-virtual-display.sh"
start_sound_server
if [ -z "${QUILLO_PULSE:-}" ]; then
  echo "with_sound.sh: no PulseAudio server" >&2
  exit 1
fi
"$@"
status=$?
# Only this stage's server: its pid file is in the stage's runtime folder.
pulseaudio --kill >/dev/null 2>&1 || true
exit $status
