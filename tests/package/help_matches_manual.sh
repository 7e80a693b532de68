#!/usr/bin/env bash
# quillo --help against the manual page it is made from: every option of the
# section 选项 with each line of its text, in the page's order; every option
# of the synopsis has an entry there; the page formats without a warning.
# Usage: help_matches_manual.sh <quillo> <quillo.1>
set -euo pipefail
program=$1 manual=$2
help=$("$program" --help)
fail() { echo "FAIL: $*" >&2; exit 1; }

# The entries, read here on their own: "<option>\t<text line>" per line.
entries=$(awk '
  /^\.SH / { in_opts = ($2 == "选项"); next }
  !in_opts { next }
  /^\.TP/ { want = 1; next }
  /^\.PP/ { want = 0; opt = ""; next }
  want && /^\.B / { opt = substr($0, 4); want = 0; print opt "\t"; next }
  opt != "" { print opt "\t" $0 }
' "$manual" | sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g')
[ -n "$entries" ] || fail "no options in $manual"

# The help text as "<option>\t<text line>" pairs, the same way round.
pairs=$(printf '%s\n' "$help" | awk '
  /^  --/ { opt = substr($0, 3); print opt "\t"; next }
  /^      / && opt != "" { print opt "\t" substr($0, 7); next }
  { opt = "" }')
[ "$entries" = "$pairs" ] || fail "--help differs from the manual page:
--- manual
$entries
--- help
$pairs"

# Every option named in the synopsis is described, and the program takes it.
synopsis=$(awk '/^\.SH /{s = ($2 == "概要"); next} s' "$manual" | sed 's/\\-/-/g' | grep -o -- '--[a-z-]*' || true)
for o in $synopsis; do
  printf '%s\n' "$entries" | cut -f1 | grep -qx -- "$o" || fail "$o of the synopsis has no entry"
done
"$program" --version | grep -q '^quillo 2\.3$' || fail "--version"
if "$program" --no-such-option >/dev/null 2>&1; then fail "an unknown option was taken"; fi

warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$manual" 2>&1 >/dev/null || true)
[ -z "$warnings" ] || fail "the manual page formats with warnings: $warnings"
echo "--help matches $(printf '%s\n' "$entries" | cut -f1 | sort -u | wc -l) options of the manual page"
