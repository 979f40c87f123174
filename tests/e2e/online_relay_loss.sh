#!/usr/bin/env bash
# The relay lost in the middle of a match. Two matches side by side, each two
# headless games and a relay of its own: in one the relay is killed and at
# once started again on the same address (it has forgotten every room); in
# the other it is killed for good. Every game must leave the battle for the
# menu with "Connection to server lost" within 10 seconds.
set -eu
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../soak/online_lib.sh"
make_run_dir

LIMIT=10   # seconds from the relay's loss to the notice
# The name and MULTIPLAYER, then nothing: the games sit in the battle.
lobby_input() {
  echo "170 mouse_move 350 400"
  echo "172 mouse_down"
  echo "173 mouse_up"
}

# start_relay DIR PORT: a relay on 127.0.0.1:PORT (0: any) in DIR; sets RELAY_PID and RELAY_PORT.
start_relay() {
  "$RELAY" --bind 127.0.0.1 --port "$2" --db "$1/relay.db" --stats-interval 0 >> "$1/relay.txt" 2>&1 &
  RELAY_PID=$!
  track_background "$RELAY_PID"
  wait_for_text "$1/relay.txt" "listening on 127.0.0.1:" 30 "$RELAY_PID" || fail "the relay did not start"
  RELAY_PORT=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$1/relay.txt" | tail -n 1)
}

# start_pair DIR: host then joiner against the relay of DIR, both in the battle.
start_pair() {
  local dir=$1 side
  for side in host joiner; do
    mkdir -p "$dir/$side"
    cp -r Assets "$dir/$side/Assets"
    lobby_input > "$dir/$side/input.txt"
    (cd "$dir/$side" && exec "$GAME" --headless --frames 6000 --server "127.0.0.1:$RELAY_PORT" \
      --input input.txt > console.txt 2>&1) &
    track_background "$!"
    if [ "$side" = host ]; then
      wait_for_text "$dir/host/console.txt" "Now hosting: ROOM" 60 "$!" || fail "$dir: the host did not host"
    fi
  done
  for side in host joiner; do
    wait_for_text "$dir/$side/console.txt" "[Engine] Mark state:battle" 60 ||
      { tail -n 20 "$dir/$side/console.txt"; fail "$dir: the $side did not enter the battle"; }
  done
  wait_for_text "$dir/host/console.txt" "[Network] Client confirmed seed received" 30 ||
    fail "$dir: the match did not synchronise"
}

mkdir restart gone
start_relay restart 0
restart_relay=$RELAY_PID restart_port=$RELAY_PORT
start_pair restart
start_relay gone 0
gone_relay=$RELAY_PID
start_pair gone

# Both relays go at the same moment; one comes back at once on the same port.
kill -KILL "$restart_relay" "$gone_relay"
wait "$restart_relay" 2> /dev/null || true
wait "$gone_relay" 2> /dev/null || true
lost_at=$(now_s)
start_relay restart "$restart_port"

worst=0
for dir in restart gone; do
  for side in host joiner; do
    wait_for_text "$dir/$side/console.txt" "[Game] Connection to server lost." $((LIMIT + 5)) ||
      { tail -n 20 "$dir/$side/console.txt"; fail "$dir $side: no notice after the relay was lost"; }
    took=$(awk -v a="$lost_at" -v b="$(now_s)" 'BEGIN { printf "%.2f", b - a }')
    echo "$dir $side: notice after $took s"
    worst=$(awk -v a="$worst" -v b="$took" 'BEGIN { print (b > a) ? b : a }')
    for ((i = 0; i < 100; i++)); do
      awk '/Connection to server lost/ { lost = 1 } lost && /Mark state:menu/ { back = 1 } END { exit !back }' \
        "$dir/$side/console.txt" && break
      sleep 0.05
    done
    awk '/Connection to server lost/ { lost = 1 } lost && /Mark state:menu/ { back = 1 } END { exit !back }' \
      "$dir/$side/console.txt" || fail "$dir $side: not back in the menu"
  done
done
awk -v w="$worst" -v l="$LIMIT" 'BEGIN { exit !(w <= l) }' || fail "the slowest notice took $worst s (limit $LIMIT s)"
expect_line restart/host/console.txt "[Network] The server no longer knows our room."
expect_line gone/host/console.txt "[Network] Server unreachable."
echo "ok (slowest notice $worst s)"
