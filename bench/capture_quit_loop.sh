#!/usr/bin/env bash
# A quit in the middle of a capture's copy or pin, over and over: start the program in a fresh
# home, Alt+S, drag a selection, press Ctrl+C (copy) or Alt+D (pin), then SIGTERM 10, 80 or 200 ms
# later. Every run must end by itself with code 0; a run that does not keeps its home (log, error
# output, core file) and, with gdb at hand, prints the crashed thread's stack.
#
#   bench/capture_quit_loop.sh [--build DIR] [--runs N] [--load N] [--cpus LIST] [--audit]
#                              [--keys ctrl+c,alt+d] [--delays 10,80,200]
#
# --build defaults to build/ (build-address or build-thread for a sanitizer build, whose options
# and suppressions are set here as scripts/test sets them); --load starts N busy loops beside it;
# --cpus (a taskset list such as 0 or 0,1) holds the program, its web processes and the busy loops
# to those processors, so that its threads take turns in orders a roomy machine seldom shows;
# --audit (not with a sanitizer build) loads tests/support/ui_thread_audit into the program, and a
# run in which the program called GTK, GDK, WebKit or GDK's Xlib display off its UI thread fails.
# Runs on a private X server of its own (openbox + picom) with a session bus of its own.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
runs=60
load=0
cpus=""
audit=0
keys="ctrl+c,alt+d"
delays="10,80,200"
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --load) load=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    --audit) audit=1; shift ;;
    --keys) keys=$2; shift 2 ;;
    --delays) delays=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--runs N] [--load N] [--cpus LIST] [--audit] [--keys K,..] [--delays MS,..]" >&2; exit 2 ;;
  esac
done
build=$(cd "$build" && pwd) || exit 2
program="$build/scorvel"
[ -x "$program" ] || { echo "no program at $program" >&2; exit 2; }
IFS=, read -r -a key_list <<<"$keys"
IFS=, read -r -a delay_list <<<"$delays"

supp="$root/tests/sanitizers"
sanitizer_env=()
case "$(basename "$build")" in
  build-address)
    sanitizer_env=("ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
      "LSAN_OPTIONS=suppressions=$supp/lsan.supp:print_suppressions=0"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp") ;;
  build-thread)
    sanitizer_env=("TSAN_OPTIONS=suppressions=$supp/tsan.supp:halt_on_error=1") ;;
esac

on_cpus=()
[ -n "$cpus" ] && on_cpus=(taskset -c "$cpus")

source "$root/scripts/lib/desktop.sh"
busy=()
cleanup() {
  local pid
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null; done
  stop_private_desktop
}
trap cleanup EXIT
start_private_desktop || exit 1
start_private_bus || exit 1
for ((i = 0; i < load; i++)); do
  "${on_cpus[@]}" bash -c 'while :; do :; done' &
  busy+=($!)
done

ulimit -c unlimited
keep=$(mktemp -d "${TMPDIR:-/tmp}/scorvel-quit-loop.XXXXXX")
if [ "$audit" = 1 ]; then
  [ ${#sanitizer_env[@]} -eq 0 ] || { echo "--audit does not go with a sanitizer build" >&2; exit 2; }
  "$root/tests/support/ui_thread_audit/build.sh" "$keep/ui-thread-audit.so" "$program" || exit 1
fi
echo "program $program, $runs runs per key and delay, load beside: $load busy loops${cpus:+, on processors $cpus}; failures kept in $keep"

# Waits (up to 60 s) until FILE's lines matching PATTERN number more than N.
wait_count() {
  local file_glob=$1 pattern=$2 n=$3 tries=0
  while [ "$(cat $file_glob 2>/dev/null | grep -c -- "$pattern")" -le "$n" ]; do
    tries=$((tries + 1))
    [ "$tries" -gt 3000 ] && return 1
    sleep 0.02
  done
}

passed=0
failed=0
skipped=0
unready=0
for key in "${key_list[@]}"; do
  for delay in "${delay_list[@]}"; do
    for ((run = 1; run <= runs; run++)); do
      home=$(mktemp -d "${TMPDIR:-/tmp}/scorvel-quit.XXXXXX")
      mkdir -p "$home/run" && chmod 700 "$home/run"
      logs="$home/AppData/Local/com.vumo.scorvel/logs/logs"
      audit_env=()
      [ "$audit" = 1 ] && audit_env=("LD_PRELOAD=$keep/ui-thread-audit.so" "SCORVEL_UI_AUDIT_LOG=$home/ui-thread-audit.log")
      (cd "$home" && exec env -i HOME="$home" APPDATA="$home/AppData/Roaming" LOCALAPPDATA="$home/AppData/Local" \
        XDG_RUNTIME_DIR="$home/run" DISPLAY="$DISPLAY" DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
        PATH=/usr/bin:/bin NO_COLOR=1 SCORVEL_LOG=debug GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 \
        "${sanitizer_env[@]}" "${audit_env[@]}" "${on_cpus[@]}" "$program" >"$home/out" 2>"$home/err") &
      pid=$!
      outcome=""
      if ! wait_count "$logs/tindrelo.log*" "Registered screenshot shortcut" 0; then
        outcome="never ready"
      else
        xdotool mousemove 960 540
        xdotool key alt+s
        if ! wait_count "$logs/diagnostics.jsonl" "capture frame painted" 0; then
          outcome="no capture"
        else
          xdotool mousemove 300 300 mousedown 1 mousemove 400 380 mousemove 600 520 mousemove 700 600 mouseup 1
          # The page takes the selection with the release; the key follows at once, as a user's may.
          sleep 0.1
          xdotool key "$key"
          sleep "$(printf "%d.%03d" $((delay / 1000)) $((delay % 1000)))"
          kill -TERM "$pid"
        fi
      fi
      [ -n "$outcome" ] && kill -TERM "$pid" 2>/dev/null
      wait "$pid"
      code=$?
      worked=$(cat "$logs"/tindrelo.log* 2>/dev/null | grep -c -e "capture copy gen=" -e "capture pin gen=")
      if [ -s "$home/ui-thread-audit.log" ]; then
        outcome="GTK called off the UI thread"
        [ "$code" -eq 0 ] && code=1
      fi
      if [ "$code" -eq 0 ] && [ -z "$outcome" ]; then
        passed=$((passed + 1))
        [ "$worked" -eq 0 ] && skipped=$((skipped + 1))
        rm -rf "$home"
      elif [ "$code" -eq 0 ]; then
        unready=$((unready + 1))
        echo "$key ${delay}ms run $run: $outcome"
        rm -rf "$home"
      else
        failed=$((failed + 1))
        dest="$keep/$key-$delay-$run"
        mv "$home" "$dest"
        echo "$key ${delay}ms run $run: exit $code ($outcome; copy/pin done: $worked) -> $dest"
        grep -m 3 -e "ERROR: \(Address\|Thread\)Sanitizer" -e "WARNING: ThreadSanitizer" -e "runtime error" "$dest/err"
        [ -s "$dest/ui-thread-audit.log" ] && head -8 "$dest/ui-thread-audit.log"
        core=$(ls "$dest"/core* 2>/dev/null | head -1)
        if [ -n "$core" ] && command -v gdb >/dev/null; then
          gdb -q -batch -ex bt -ex "thread apply all bt 12" "$program" "$core" >"$dest/stack.txt" 2>&1
          grep -A 14 -m 1 "received signal\|^Thread .*(LWP" "$dest/stack.txt" | head -30
        fi
      fi
    done
    echo "$key ${delay}ms: so far $passed passed, $failed failed ($skipped quit before the copy or pin finished)"
  done
done
echo "runs: $((passed + failed)), passed: $passed, failed: $failed, quit before the copy or pin finished: $skipped, no capture to quit in: $unready, load: $(cut -d' ' -f1-3 /proc/loadavg)"
[ "$failed" -eq 0 ]
