#!/usr/bin/env bash
# seeded_pass.sh <fuzz binary> <seed corpus> <runs>: the seeds, then <runs>
# mutations of them, into a scratch corpus; exit 77 (skipped) without the binary.
set -euo pipefail
[ -x "$1" ] || { echo "no fuzz build ($1); run scripts/fuzz to make it"; exit 77; }
work=$(mktemp -d "$( [ -d /dev/shm ] && [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/quillo-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
export QUILLO_FUZZ_SCRATCH=$work
mkdir "$work/corpus"
"$1" -runs="$3" -seed=1 -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$2"
