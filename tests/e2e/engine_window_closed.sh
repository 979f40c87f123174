#!/usr/bin/env bash
# A window destroyed by another program (as "xdotool windowclose" or a
# window manager does) ends the game through its normal shut-down with exit
# status 0, instead of an X error ending it with status 1. Tried in the menu
# and in a battle, on a virtual X server with the software renderer.
set -eu
source "$(dirname "$0")/lib.sh"
make_run_dir
XDESTROY="$KRATERRA_BUILD/tests/xdestroy"

exec 3> display.txt
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp > xvfb.log 2>&1 &
XVFB_PID=$!
exec 3>&-
trap 'kill "$XVFB_PID" 2>/dev/null; rm -rf "$RUN_DIR"' EXIT
for _ in $(seq 100); do
  [ -s display.txt ] && break
  sleep 0.1
done
[ -s display.txt ] || fail "the X server did not start"
export DISPLAY=":$(head -n 1 display.txt)" SDL_VIDEODRIVER=x11

# close_from_outside NAME LINE ARGS...: runs the game with ARGS until it has
# drawn frame 30 (its screenshot exists), destroys its window, and expects the
# normal shut-down: exit status 0 and, when LINE is not empty, that console
# line of the screen's own shut-down.
close_from_outside() {
  local name=$1 line=$2
  shift 2
  "$GAME" --frames 100000 --screenshot "30:$name.png" "$@" > "$name.txt" 2>&1 &
  local pid=$!
  for _ in $(seq 1200); do
    [ -s "$name.png" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  [ -s "$name.png" ] || { kill "$pid" 2>/dev/null; tail -n 20 "$name.txt"; fail "$name: the game drew nothing"; }
  "$XDESTROY" Kraterra || { kill "$pid"; fail "$name: no window named Kraterra"; }
  # The game must end by itself; the limit only stops a game that hangs.
  for _ in $(seq 600); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    fail "$name: the game did not end after its window was destroyed"
  fi
  local status=0
  wait "$pid" || status=$?
  [ "$status" = 0 ] || { tail -n 20 "$name.txt"; fail "$name: exit status $status"; }
  expect_line "$name.txt" "[Engine] The window was closed from outside; shutting down"
  [ -z "$line" ] || expect_line "$name.txt" "$line"
  ! grep -q "X Error" "$name.txt" || fail "$name: an X error reached the console"
}

close_from_outside menu ""
# The battle's Unload leaves the room it is not in, which the client logs.
close_from_outside battle "[Network] Session reset." --start battle --seed 33
echo "ok"
