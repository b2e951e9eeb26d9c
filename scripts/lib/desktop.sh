# Sourced by scripts: a private X server with a window manager (openbox) and a compositor (picom).
# start_private_desktop sets DISPLAY; stop_private_desktop ends everything it started.

desktop_pids=()

start_private_desktop() {
  local n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 "${SCORVEL_SCREEN:-1920x1080x24}" -nolisten tcp +extension COMPOSITE \
    +extension RANDR >/dev/null 2>&1 &
  desktop_pids+=($!)
  export DISPLAY=":$n"
  local tries=0
  until xdpyinfo >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then
      echo "could not start Xvfb on $DISPLAY" >&2
      return 1
    fi
    sleep 0.05
  done
  openbox --sm-disable >/dev/null 2>&1 &
  desktop_pids+=($!)
  picom --backend xrender --no-vsync >/dev/null 2>&1 &
  desktop_pids+=($!)
  # Give the window manager a moment to take the root window.
  tries=0
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    tries=$((tries + 1))
    [ "$tries" -gt 100 ] && break
    sleep 0.05
  done
}

stop_private_desktop() {
  local pid
  for ((i = ${#desktop_pids[@]} - 1; i >= 0; i--)); do
    pid=${desktop_pids[$i]}
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${desktop_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  desktop_pids=()
}
