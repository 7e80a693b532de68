# Sourced by scripts: starts a private headless Wayland desktop for the tests
# and benchmarks of the portal capture, and stops exactly what it started.
#
#   start_wayland_stage [test-window-program]   then   stop_wayland_stage
#
# What runs, in order, each waited for before the next:
#   a session bus from a private configuration with no service folder (no
#     auto-start: every service below is started here, with its environment);
#   PipeWire and WirePlumber;
#   a headless sway (it refuses to run as root, so, started by root, as the
#     user "nobody"; in both cases with its own 0700 runtime folder), one 1920x1080@30Hz output, the background
#     #336699 and, when a program is given, that program's window floating
#     at 100,100 with a size of 400x300 (the test window draws #cc3322;
#     QUILLO_WL_WINDOW_ARGS adds arguments, e.g. --animate); QUILLO_WL_HZ
#     sets another refresh rate (the screen cast follows it);
#   the permission store, the document portal, the wlr backend (no chooser:
#     nobody is asked, at most QUILLO_WL_HZ or 30 frames a second; it shares
#     HEADLESS-1, or the output that QUILLO_WL_SHARED_OUTPUT names, which a
#     test may add later) and
#     xdg-desktop-portal.
# Exports DBUS_SESSION_BUS_ADDRESS, WAYLAND_DISPLAY (an absolute socket
# path, usable by root), DISPLAY (sway's XWayland, when installed),
# XDG_SESSION_TYPE=wayland, XDG_CURRENT_DESKTOP=sway
# and QUILLO_WL_STAGE (the stage's folder). Returns non-zero, with a line on
# stderr, when a piece does not come up; stop_wayland_stage is still safe.

QUILLO_WL_PIDS=()
QUILLO_WL_BG="#336699"
QUILLO_WL_WINDOW_BG="#cc3322"

_wl_wait_name() {  # name, tries of 0.1 s
  local i
  for i in $(seq 1 "${2:-100}"); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'; then
      return 0
    fi
    sleep 0.1
  done
  echo "lib-wayland: $1 did not appear on the session bus" >&2
  return 1
}

_wl_start_bus() {
  local dir=$QUILLO_WL_STAGE
  cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$dir/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  dbus-daemon --config-file="$dir/bus.conf" --nofork --nopidfile >"$dir/bus.log" 2>&1 &
  QUILLO_WL_PIDS+=($!)
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"
  _wl_wait_name org.freedesktop.DBus 50
}

_wl_start_pipewire() {
  local dir=$QUILLO_WL_STAGE
  pipewire >"$dir/pipewire.log" 2>&1 &
  QUILLO_WL_PIDS+=($!)
  local i
  for i in $(seq 1 50); do
    [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break
    sleep 0.1
  done
  if [ ! -S "$XDG_RUNTIME_DIR/pipewire-0" ]; then
    echo "lib-wayland: PipeWire did not start" >&2
    return 1
  fi
  wireplumber >"$dir/wireplumber.log" 2>&1 &
  QUILLO_WL_PIDS+=($!)
  _wl_wait_name org.freedesktop.ReserveDevice1.Audio0 1 >/dev/null 2>&1 || true
  return 0
}

_wl_start_sway() {
  local dir=$QUILLO_WL_STAGE window=${1:-}
  local run="$dir/sway-run"
  # sway refuses root: as root it runs as nobody; anyone else runs it as themselves.
  local as_user=()
  mkdir -p "$run"
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody:nogroup "$run"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  fi
  chmod 700 "$run"
  cat >"$dir/sway.conf" <<CONF
output HEADLESS-1 mode 1920x1080@${QUILLO_WL_HZ:-30}Hz position 0 0 bg $QUILLO_WL_BG solid_color
default_border none
default_floating_border none
focus_follows_mouse no
for_window [app_id="quillo-test-window"] floating enable, resize set 400 300, move position 100 100
CONF
  chmod 644 "$dir/sway.conf"
  chmod 755 "$dir"
  # The compositor runs as nobody; its socket is made for root's clients too.
  env -i PATH="$PATH" HOME="$run" XDG_RUNTIME_DIR="$run" \
    WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_HEADLESS_OUTPUTS=1 WLR_LIBINPUT_NO_DEVICES=1 \
    "${as_user[@]}" sway --config "$dir/sway.conf" >"$dir/sway.log" 2>&1 &
  QUILLO_WL_PIDS+=($!)
  local i sock=
  for i in $(seq 1 100); do
    sock=$(find "$run" -maxdepth 1 -name 'wayland-*' -type s 2>/dev/null | head -n1)
    [ -n "$sock" ] && break
    sleep 0.1
  done
  if [ -z "$sock" ]; then
    echo "lib-wayland: sway did not start (see $dir/sway.log)" >&2
    return 1
  fi
  export WAYLAND_DISPLAY=$sock
  export SWAYSOCK=$(find "$run" -maxdepth 1 -name 'sway-ipc.*' -type s | head -n1)
  export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway
  # sway's XWayland display, as its own children see it (none without XWayland).
  if command -v Xwayland >/dev/null 2>&1; then
    swaymsg exec "echo \$DISPLAY > $run/display" >/dev/null 2>&1 || true
    for i in $(seq 1 50); do
      [ -s "$run/display" ] && break
      sleep 0.1
    done
    if [ -s "$run/display" ]; then
      # XWayland admits only sway's user; let this user's clients in too.
      swaymsg exec "xhost +si:localuser:$(id -un) > $run/xhost 2>&1" >/dev/null 2>&1 || true
      for i in $(seq 1 50); do
        [ -s "$run/xhost" ] && break
        sleep 0.1
      done
      export DISPLAY=$(cat "$run/display")
    fi
  fi
  if [ -n "$window" ]; then
    QT_QPA_PLATFORM=wayland "$window" "$QUILLO_WL_WINDOW_BG" ${QUILLO_WL_WINDOW_ARGS:-} \
      >"$dir/window.log" 2>&1 &
    QUILLO_WL_PIDS+=($!)
    for i in $(seq 1 100); do
      swaymsg -t get_tree 2>/dev/null | grep -q '"app_id": "quillo-test-window"' && break
      sleep 0.1
    done
  fi
  return 0
}

_wl_start_portals() {
  local dir=$QUILLO_WL_STAGE preload=${QUILLO_WL_PRELOAD:-}
  /usr/libexec/xdg-permission-store --replace >"$dir/permission-store.log" 2>&1 &
  QUILLO_WL_PIDS+=($!)
  _wl_wait_name org.freedesktop.impl.portal.PermissionStore || return 1
  /usr/libexec/xdg-document-portal --replace >"$dir/document-portal.log" 2>&1 &
  QUILLO_WL_PIDS+=($!)
  # Without FUSE the document portal cannot serve; the screen cast needs none.
  _wl_wait_name org.freedesktop.portal.Documents 30 2>/dev/null || true
  mkdir -p "$dir/xdpw"
  cat >"$dir/xdpw/config" <<CONF
[screencast]
output_name=${QUILLO_WL_SHARED_OUTPUT:-HEADLESS-1}
max_fps=${QUILLO_WL_HZ:-30}
chooser_type=none
CONF
  LD_PRELOAD=$preload /usr/libexec/xdg-desktop-portal-wlr -r -c "$dir/xdpw/config" -l DEBUG \
    >"$dir/xdpw.log" 2>&1 &
  QUILLO_WL_PIDS+=($!)
  _wl_wait_name org.freedesktop.impl.portal.desktop.wlr || return 1
  /usr/libexec/xdg-desktop-portal -r >"$dir/portal.log" 2>&1 &
  QUILLO_WL_PIDS+=($!)
  _wl_wait_name org.freedesktop.portal.Desktop
}

start_wayland_stage() {
  QUILLO_WL_STAGE=$(mktemp -d "${TMPDIR:-/var/tmp}/quillo-wl.XXXXXX")
  export QUILLO_WL_STAGE
  if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -O "${XDG_RUNTIME_DIR}" ]; then
    export XDG_RUNTIME_DIR="$QUILLO_WL_STAGE/run"
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
  fi
  unset DISPLAY
  _wl_start_bus || return 1
  _wl_start_pipewire || return 1
  _wl_start_sway "${1:-}" || return 1
  _wl_start_portals || return 1
}

# The mock portal's stage: the session bus and, as `mode` asks, PipeWire,
# the mock backend and xdg-desktop-portal reading only the mock's .portal
# file. Modes "noportal" (nothing but the bus) and "nopipewire" (no PipeWire)
# leave pieces out; every other mode is the mock's (see mock_portal.cpp).
#   start_mock_portal_stage <mode> <mock-program> <folder-with-.portal-file>
start_mock_portal_stage() {
  local mode=$1 mock=$2 portals=$3
  QUILLO_WL_STAGE=$(mktemp -d "${TMPDIR:-/var/tmp}/quillo-wl.XXXXXX")
  export QUILLO_WL_STAGE
  export XDG_RUNTIME_DIR="$QUILLO_WL_STAGE/run"
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  unset DISPLAY WAYLAND_DISPLAY
  _wl_start_bus || return 1
  [ "$mode" = noportal ] && return 0
  if [ "$mode" != nopipewire ]; then
    _wl_start_pipewire || return 1
  fi
  /usr/libexec/xdg-permission-store --replace >"$QUILLO_WL_STAGE/permission-store.log" 2>&1 &
  QUILLO_WL_PIDS+=($!)
  _wl_wait_name org.freedesktop.impl.portal.PermissionStore || return 1
  QUILLO_MOCK_PORTAL=$mode ${QUILLO_MOCK_WRAP:-} "$mock" >"$QUILLO_WL_STAGE/mock.log" 2>&1 &
  QUILLO_WL_PIDS+=($!)
  _wl_wait_name org.freedesktop.impl.portal.desktop.quillomock || return 1
  XDG_CURRENT_DESKTOP=quillomock XDG_DESKTOP_PORTAL_DIR=$portals \
    /usr/libexec/xdg-desktop-portal -r >"$QUILLO_WL_STAGE/portal.log" 2>&1 &
  QUILLO_WL_PIDS+=($!)
  _wl_wait_name org.freedesktop.portal.Desktop
}

stop_wayland_stage() {
  local i
  for (( i=${#QUILLO_WL_PIDS[@]}-1; i>=0; i-- )); do
    kill "${QUILLO_WL_PIDS[$i]}" >/dev/null 2>&1 || true
  done
  for i in "${QUILLO_WL_PIDS[@]}"; do
    wait "$i" >/dev/null 2>&1 || true
  done
  QUILLO_WL_PIDS=()
  if [ -n "${QUILLO_WL_STAGE:-}" ] && [ -z "${QUILLO_WL_KEEP:-}" ]; then
    rm -rf "$QUILLO_WL_STAGE"
  fi
}
