# Sourced by scripts: starts a private Xvfb 1920x1080x24 with openbox and,
# on request, a PulseAudio server with a null sink. Everything started here is
# stopped by stop_session_services (also installed as an EXIT trap by the callers).

QUILLO_PIDS=()

start_private_runtime_dir() {
  if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "${XDG_RUNTIME_DIR}" ] || [ ! -O "${XDG_RUNTIME_DIR}" ]; then
    XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/quillo-runtime.XXXXXX")
    QUILLO_OWN_RUNTIME=$XDG_RUNTIME_DIR
  fi
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
}

start_virtual_display() {
  local fdfile
  fdfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
  QUILLO_PIDS+=($!)
  for _ in $(seq 1 100); do
    [ -s "$fdfile" ] && break
    sleep 0.1
  done
  if [ ! -s "$fdfile" ]; then
    echo "could not start Xvfb" >&2
    return 1
  fi
  export DISPLAY=":$(head -n1 "$fdfile")"
  rm -f "$fdfile"
  openbox >/dev/null 2>&1 &
  QUILLO_PIDS+=($!)
  for _ in $(seq 1 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
}

# QUILLO_PULSE_DEFAULT_CONFIG=1 starts the server with its default
# configuration (default.pa: its usual modules, module-stream-restore and the
# device restore among them, which bring back volumes, mutes and the default
# source of earlier runs) and adds the null sink to it; otherwise only the
# modules the tests need are loaded.
start_sound_server() {
  export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse"
  pulseaudio --kill >/dev/null 2>&1 || true
  if [ -n "${QUILLO_PULSE_DEFAULT_CONFIG:-}" ]; then
    pulseaudio -D --exit-idle-time=-1 --disallow-exit >/dev/null 2>&1 || true
  else
    pulseaudio -D --exit-idle-time=-1 --disallow-exit -n \
      --load="module-native-protocol-unix" --load="module-null-sink sink_name=rec_sink" \
      --load="module-always-sink" >/dev/null 2>&1 || true
  fi
  for _ in $(seq 1 50); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  if ! pactl info >/dev/null 2>&1; then
    echo "warning: no PulseAudio server; sound tests will see no device" >&2
    return 0
  fi
  if [ -n "${QUILLO_PULSE_DEFAULT_CONFIG:-}" ] && ! pactl list short sinks | grep -q rec_sink; then
    pactl load-module module-null-sink sink_name=rec_sink >/dev/null
  fi
  pactl set-default-sink rec_sink >/dev/null 2>&1 || true
  pactl set-default-source rec_sink.monitor >/dev/null 2>&1 || true
  QUILLO_PULSE=1
}

stop_session_services() {
  if [ -n "${QUILLO_PULSE:-}" ]; then
    pulseaudio --kill >/dev/null 2>&1 || true
  fi
  local p
  for p in "${QUILLO_PIDS[@]}"; do
    kill "$p" >/dev/null 2>&1 || true
  done
  wait >/dev/null 2>&1 || true
  if [ -n "${QUILLO_OWN_RUNTIME:-}" ]; then
    rm -rf "$QUILLO_OWN_RUNTIME"
  fi
}
