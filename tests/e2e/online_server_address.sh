#!/usr/bin/env bash
# Where the game finds its relay: "--server ADDR:7778" reaches a relay on port
# 7778 (the lobby is answered and hosts a room there); KRATERRA_SERVER with a
# port does the same; a name that does not resolve is shown on the lobby
# screen, and Esc leaves that lobby.
set -eu
source "$(dirname "$0")/lib.sh"
make_run_dir

WAIT_LIMIT=60
start_private_relay 7778 --db "$RUN_DIR/relay.db"

# MULTIPLAYER (window 350, 400) once the logo has gone; the lobby opens.
lobby_input() {
  echo "170 mouse_move 350 400"
  echo "172 mouse_down"
  echo "173 mouse_up"
}

# wait_line FILE TEXT PID: bounded wait for a console line.
wait_line() {
  for ((i = 0; i < WAIT_LIMIT * 10; i++)); do
    grep -aqF -- "$2" "$1" 2> /dev/null && return 0
    kill -0 "$3" 2> /dev/null || break
    sleep 0.1
  done
  grep -aqF -- "$2" "$1" 2> /dev/null || { tail -n 30 "$1"; fail "missing line: $2"; }
}

# ------------------------------------------- --server and KRATERRA_SERVER --
lobby_input > input.txt
for how in option environment; do
  mkdir "$how"
  cp -r Assets "$how/Assets"
  if [ "$how" = option ]; then
    (cd "$how" && exec "$GAME" --headless --frames 3000 --server "$ADDR:7778" --input ../input.txt \
      > console.txt 2>&1) &
  else
    (cd "$how" && KRATERRA_SERVER="$ADDR:7778" exec "$GAME" --headless --frames 3000 --input ../input.txt \
      > console.txt 2>&1) &
  fi
  game=$!
  track_background "$game"
  wait_line "$how/console.txt" "[Network] Initialized. Talking to Server: $ADDR port 7778" "$game"
  # The relay answered: no room yet (the first game hosts), or the first game's room.
  for ((i = 0; i < WAIT_LIMIT * 10; i++)); do
    grep -aqE "No open room found|Joined room successfully" "$how/console.txt" && break
    sleep 0.1
  done
  grep -aqE "No open room found|Joined room successfully" "$how/console.txt" ||
    { tail -n 20 "$how/console.txt"; fail "$how: the relay on port 7778 did not answer"; }
done
expect_line relay.txt "created by Player@127.0.0.1:"
for pid in "${STARTED_PIDS[@]:1}"; do
  kill -TERM "$pid" 2> /dev/null || true
  wait "$pid" 2> /dev/null || true
done

# ------------------------------------------------- a name that does not resolve --
# The lobby shows why nothing happens; Esc (frame 400) leaves it, a second
# Esc (frame 500) quits. Screenshots at 300 (the lobby) and 450 (the menu).
mkdir unresolved
cp -r Assets unresolved/Assets
{ lobby_input; echo "400 key_down 27"; echo "401 key_up 27"; echo "500 key_down 27"; echo "501 key_up 27"; } \
  > unresolved/input.txt
(cd unresolved && exec timeout 120 "$GAME" --headless --frames 3000 --server no-such-relay.invalid:7778 \
  --input input.txt --screenshot 300:lobby.png --screenshot 450:menu.png > console.txt 2>&1) &
game=$!
wait_for_exit "$game" 100 || fail "the game did not quit after Esc in the lobby and in the menu"
[ "$EXIT_STATUS" = 0 ] || fail "the game exited with $EXIT_STATUS"
expect_line unresolved/console.txt "[Network] Cannot resolve server address: no-such-relay.invalid"
expect_line unresolved/console.txt "[Engine] Mark state:menu"
# The notice is printed in red, centred under the lobby's picture (window rows
# ~650-700), where the lobby and the menu otherwise show only the dark blue.
red_ink() {
  "$PNGSTAT" "$1" 600 650 1000 700 | awk '{ print ($1 > 8 && $1 > 2 * $2) ? "yes" : "no" }'
}
[ "$(red_ink unresolved/lobby.png)" = yes ] ||
  fail "the lobby does not show the address problem ($("$PNGSTAT" unresolved/lobby.png 600 650 1000 700))"
[ "$(red_ink unresolved/menu.png)" = no ] || fail "the menu still shows the lobby's notice"
echo "ok"
