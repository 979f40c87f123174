#!/usr/bin/env bash
# A window destroyed by another program (as "xdotool windowclose" or a
# window manager does) ends the game through its normal shut-down with exit
# status 0, instead of an X error ending it with status 1. Tried in the menu
# and in a battle, on a virtual X server with the software renderer.
set -eu
source "$(dirname "$0")/lib.sh"
make_run_dir
XDESTROY="$KRATERRA_BUILD/tests/xdestroy"

start_x_server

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
  wait_for_exit "$pid" 30 || fail "$name: the game did not end after its window was destroyed"
  [ "$EXIT_STATUS" = 0 ] || { tail -n 20 "$name.txt"; fail "$name: exit status $EXIT_STATUS"; }
  expect_line "$name.txt" "[Engine] The window was closed from outside; shutting down"
  [ -z "$line" ] || expect_line "$name.txt" "$line"
  ! grep -q "X Error" "$name.txt" || fail "$name: an X error reached the console"
}

close_from_outside menu ""
# The battle's Unload leaves the room it is not in, which the client logs.
close_from_outside battle "[Network] Session reset." --start battle --seed 33
echo "ok"
