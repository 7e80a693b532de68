# What the scripts that run the real program on a Wayland stage share
# (sourced, under `set -euo pipefail`):
#   program_dir <name>    a private folder $dir, removed at exit after the
#                         program ($pid) has been ended and after the
#                         script's own `extra_cleanup`, when it defines one;
#   program_copy <quillo> the program copied into $dir (so its settings file
#                         and recordings are the test's own), cd into $dir;
#   fail <text>           says why, with the end of the program's log, exit 1;
#   wait_for_first_file   until 1.avi has its first bytes (a silent recording);
#   check_frame_count <frames> <rate> <started-ns> <stopped-ns>
#                         positions come from the recording's time: at most one
#                         per period between the first frame and the stop, plus
#                         the frames before that; at least 2.5 s of them.

program_dir() {
  dir=$(mktemp -d "${TMPDIR:-/var/tmp}/quillo-wl-$1.XXXXXX")
  pid=
  trap program_cleanup EXIT
}

program_cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  if declare -F extra_cleanup >/dev/null; then extra_cleanup; fi
  rm -rf "$dir"
}

program_copy() {
  cp "$1" "$dir/quillo"
  cd "$dir"
}

fail() {
  echo "FAIL: $*" >&2
  [ -f "$dir/program.log" ] && tail -n 20 "$dir/program.log" >&2
  exit 1
}

wait_for_first_file() {
  for _ in $(seq 1 100); do
    [ -s 1.avi ] && return 0
    sleep 0.1
  done
  fail "no recording file appeared"
}

check_frame_count() {
  local frames=$1 rate=$2 started=$3 stopped=$4
  elapsed_ms=$(( (stopped - started) / 1000000 ))
  local max=$(( elapsed_ms * rate / 1000 + rate + 2 ))
  local min=$(( 2500 * rate / 1000 ))
  [ "$frames" -ge "$min" ] && [ "$frames" -le "$max" ] ||
    fail "frame count $frames outside [$min, $max] for ${elapsed_ms} ms at $rate fps"
}
