#!/usr/bin/env bash
# seeded_pass.sh <default fuzz build> <target> <seed corpus> <runs>: the seeds,
# then <runs> mutations of them, into a scratch corpus; exit 77 (skipped)
# without the target's binary. QUILLO_FUZZ_BUILD_DIR, when set, names the
# fuzz build in place of the default, as it does for scripts/fuzz.
set -euo pipefail
fuzzer=${QUILLO_FUZZ_BUILD_DIR:-$1}/$2_fuzz
shift 2
[ -x "$fuzzer" ] || { echo "no fuzz build ($fuzzer); run scripts/fuzz --build-only to make it"; exit 77; }
work=$(mktemp -d "$( [ -d /dev/shm ] && [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/quillo-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
export QUILLO_FUZZ_SCRATCH=$work
mkdir "$work/corpus"
"$fuzzer" -runs="$2" -seed=1 -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$1"
