# Sourced by scripts: a private X server with a window manager (openbox) and a compositor (picom).
# start_private_desktop sets DISPLAY; start_private_bus adds a session bus of its own and sets
# DBUS_SESSION_BUS_ADDRESS; stop_private_desktop ends everything they started.

desktop_pids=()

# Starts "$@" in the background, as one of ours, with its descriptor 3 on a private pipe, and sets
# `reported` to the first line written there (empty when none comes within 20 s).
start_reporting() {
  local fifo
  reported=""
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/scorvel-report.XXXXXX")
  mkfifo -m 600 "$fifo" || return 1
  "$@" 3>"$fifo" >/dev/null 2>&1 &
  desktop_pids+=($!)
  read -r -t 20 reported <"$fifo" || true
  rm -f "$fifo"
}

start_private_desktop() {
  # Xvfb picks a free display itself and writes its number, so two private desktops started at
  # the same moment never share one server.
  start_reporting Xvfb -displayfd 3 -screen 0 "${SCORVEL_SCREEN:-1920x1080x24}" -nolisten tcp \
    +extension COMPOSITE +extension RANDR || return 1
  local n=$reported
  if [ -z "$n" ]; then
    echo "could not start Xvfb" >&2
    return 1
  fi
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
  local manager_errors  # its messages, which GLib writes to standard output
  manager_errors=$(mktemp "${TMPDIR:-/tmp}/scorvel-openbox.XXXXXX")
  picom --backend xrender --no-vsync >/dev/null 2>&1 &
  local compositor=$!
  desktop_pids+=($!)
  # The window manager takes the root window in its own time, seconds on a loaded machine. Now and
  # then on a loaded machine openbox ends at once, unable to open the display that xdpyinfo just
  # reached: it is started again, twice at most. One that never takes the screen leaves a desktop
  # on which every check under X fails: say so instead.
  local manager status starts=0
  while :; do
    starts=$((starts + 1))
    openbox --sm-disable >"$manager_errors" 2>&1 &
    manager=$!
    desktop_pids+=($!)
    tries=0
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
      tries=$((tries + 1))
      if ! kill -0 "$manager" 2>/dev/null || [ "$tries" -gt 1200 ]; then break; fi
      sleep 0.05
    done
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    status=running
    kill -0 "$manager" 2>/dev/null || { wait "$manager"; status="ended with $?"; }
    echo "openbox did not take the screen of $DISPLAY ($status, start $starts of 3):" >&2
    cat "$manager_errors" >&2
    if [ "$status" = running ] || [ "$starts" -ge 3 ]; then
      rm -f "$manager_errors"
      stop_private_desktop
      return 1
    fi
  done
  rm -f "$manager_errors"
  if ! kill -0 "$compositor" 2>/dev/null; then
    echo "picom ended on $DISPLAY" >&2
    stop_private_desktop
    return 1
  fi
}

start_private_bus() {
  start_reporting dbus-daemon --session --nofork --nopidfile --print-address=3 || return 1
  if [ -z "$reported" ]; then
    echo "could not start a session bus" >&2
    return 1
  fi
  export DBUS_SESSION_BUS_ADDRESS="$reported"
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
