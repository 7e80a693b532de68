#!/usr/bin/env bash
# The package as a user gets it: unpacked into a scratch root, the install
# made read-only, the installed program started on the current display with a
# home of its own; it records a short file, stopped by the Esc hotkey, and
# ends by SIGTERM. Then: the recording is in the videos folder and plays, the
# settings are in the configuration folder, and nothing was written into the
# install. A copy of the program in a portable folder named bin still keeps
# both beside itself. The menu entry and the metainfo of the package pass their
# validators, and every icon the entry names is there.
# Usage: installed_program.sh <quillo_*.deb>     (needs DISPLAY)
set -euo pipefail
deb=$(realpath "$1")
scratch=$(mktemp -d)
app=
cleanup() {
  [ -z "$app" ] || kill "$app" 2>/dev/null || true
  chmod -R u+w "$scratch" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$scratch/log" ] && sed 's/^/  quillo: /' "$scratch/log" >&2; exit 1; }

root=$scratch/root
dpkg -x "$deb" "$root"
chmod -R a-w "$root"
listing() { find "$root" -printf '%p %s %T@\n' | sort; }
before=$(listing)

# The installed files pass their validators; the entry's icon exists at every size.
desktop=$(ls "$root"/usr/share/applications/*.desktop)
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml || fail "appstreamcli validate"
icon=$(sed -n 's/^Icon=//p' "$desktop")
for size in 16 22 24 32 48 64 128 256; do
  [ -f "$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png" ] || fail "no ${size}x${size} icon $icon"
done
[ "$(sed -n 's/^Exec=//p' "$desktop")" = quillo ] && [ -x "$root/usr/bin/quillo" ] || fail "Exec"
man -l "$root/usr/share/man/man1/quillo.1.gz" >/dev/null || fail "the manual page"

# Starts <program> --start-recording for a user whose home is <home>, waits
# for frames in <file>, stops with Esc and ends the program with SIGTERM.
record() {
  local program=$1 home=$2 file=$3
  mkdir -p "$home"
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$home" "$program" --start-recording \
    >"$scratch/log" 2>&1 &
  app=$!
  for _ in $(seq 1 200); do
    [ -s "$file" ] && [ "$(stat -c %s "$file")" -gt 50000 ] && break
    sleep 0.1
  done
  [ -s "$file" ] || fail "no recording at $file"
  sleep 1
  xdotool key Escape
  sleep 2
  kill -TERM "$app"
  wait "$app" || fail "the program did not end normally on SIGTERM"
  app=
}

# The installed program, for a user with no configuration and no videos folder yet.
home=$scratch/home
file=$home/Videos/1.avi
record "$root/usr/bin/quillo" "$home" "$file"
ini=$home/.config/quillo/defualt.ini
[ -f "$ini" ] || fail "no settings in the configuration folder"
grep -qx "PicPath=$home/Videos/" "$ini" || fail "PicPath is not the videos folder: $(cat "$ini")"
frames=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$file")
[ "${frames:-0}" -gt 5 ] || fail "the recording has $frames frames"
[ "$(listing)" = "$before" ] || fail "the program wrote into its install:
$(diff <(echo "$before") <(listing))"

# The portable way is unchanged, also from a folder named bin: without
# ../share/quillo beside it, recordings and settings stay beside the program.
portable=$scratch/portable/bin
mkdir -p "$portable"
cp "$root/usr/bin/quillo" "$portable/"
record "$portable/quillo" "$scratch/home2" "$portable/1.avi"
grep -qx "PicPath=$portable/" "$portable/defualt.ini" || fail "portable settings not beside the program"
[ ! -e "$scratch/home2/.config/quillo/defualt.ini" ] || fail "portable settings in the configuration folder"

echo "installed program: $frames frames in \$HOME/Videos/1.avi, settings in \$HOME/.config/quillo/, install untouched"
