#!/usr/bin/env bash
# One online match end to end: a real relay server and two headless games on
# loopback. Each game names its player and presses MULTIPLAYER; the first
# finds no room and hosts, the second joins it; after the countdown both enter
# the battle, the joiner builds the host's world from its seed, and the host
# (a moderator) widens the blast with "/bigbang" and fires one shot. Both
# consoles must tell the road of that shot and of the state check after it,
# and screenshots of both games taken after the check must show the same
# cratered landscape.
#
# Nothing here guesses a frame: the host's script waits for the game's "turn"
# mark (its tanks have landed and the turn is playable) before it types and
# fires, and this script waits for console lines and for screenshots newer
# than them. The games run at the engine's real frame pace (the match waits
# on the network, which runs in real time); --frames is only an upper bound,
# and both games are ended with SIGTERM once everything was seen.
set -eu
source "$(dirname "$0")/lib.sh"
make_run_dir

FRAMES=18000     # upper bound: 5 minutes at 60 frames per second; SIGTERM ends the games long before
SHOT_EVERY=100   # frames between two screenshots of a game
WAIT_LIMIT=120   # seconds for any one thing to happen; only reached when broken
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2> /dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2> /dev/null || true
  done
  cd /
  rm -rf "$RUN_DIR"
}
trap cleanup EXIT

# ------------------------------------------------------------ the relay --
# The game always talks to port 7777, and another test may be using
# 127.0.0.1:7777 at the same time; the whole of 127.0.0.0/8 is this machine,
# so the match gets a loopback address of its own. The host's player "ann" is
# a moderator for both the relay and its own game.
echo "ann 127.0.0.1" > moderators.txt
relay_up=""
for _ in 1 2 3 4 5; do
  ADDR="127.$((RANDOM % 200 + 20)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1))"
  "$RELAY" --bind "$ADDR" --port 7777 --db "$RUN_DIR/relay.db" --moderators moderators.txt \
    > relay.txt 2>&1 &
  relay=$!
  for _ in $(seq 1 100); do
    if grep -q "listening on $ADDR:7777" relay.txt; then
      relay_up=yes
      break
    fi
    kill -0 "$relay" 2> /dev/null || break
    sleep 0.1
  done
  if [ -n "$relay_up" ]; then
    pids+=("$relay")
    break
  fi
  kill "$relay" 2> /dev/null || true
  wait "$relay" 2> /dev/null || true
done
[ -n "$relay_up" ] || { cat relay.txt; fail "the relay did not start"; }

# ------------------------------------------------------------ the games --
# game_input NAME_KEYS: the name box at window (1080, 400) gets focus, the
# default "Player" is erased and the letters typed, Enter ends the editing,
# then MULTIPLAYER at window (350, 400) is clicked. The logo holds the menu
# until frame 125.
game_input() {
  echo "130 mouse_move 1080 400"
  echo "131 mouse_down"
  echo "132 mouse_up"
  local f=133
  for _ in 1 2 3 4 5 6; do
    echo "$f key_down 8"; echo "$((f + 1)) key_up 8"; f=$((f + 2))
  done
  for key in "$@"; do
    echo "$f key_down $key"; echo "$((f + 1)) key_up $key"; f=$((f + 2))
  done
  echo "$f key_down 13"; echo "$((f + 1)) key_up 13"
  echo "170 mouse_move 350 400"
  echo "172 mouse_down"
  echo "173 mouse_up"
}

# The host's shot, once its first turn is playable: T (84) opens the chat,
# "/bigbang" (191 is the slash) and Enter make the blast radius 120 on both
# machines, A (65) for a few frames turns the tank to the left, toward the
# middle of the landscape, then F (70) is held for 12 frames and released: a
# shot of about 40 % power that comes down a few hundred pixels away, never
# beyond the landscape.
shot_input() {
  local f=2 key
  echo "200 wait turn"
  echo "0 key_down 84"; echo "1 key_up 84"
  for key in 191 66 73 71 66 65 78 71 13; do
    echo "$f key_down $key"; echo "$((f + 1)) key_up $key"; f=$((f + 2))
  done
  echo "20 key_down 65"
  echo "24 key_up 65"
  echo "26 key_down 70"
  echo "38 key_up 70"
}

mkdir host joiner
cp -r Assets host/Assets
cp -r Assets joiner/Assets
{ game_input 65 78 78; shot_input; } > host/input.txt   # "ann"
# The joiner only waits, so that its console tells when its turn is playable.
{ game_input 66 79 66; echo "200 wait turn"; } > joiner/input.txt   # "bob"

# start_game SIDE: runs one game in its own folder, with a screenshot every
# SHOT_EVERY frames (SIDE_00200.png, SIDE_00300.png, ...).
start_game() {
  local side=$1 f screenshots=()
  for ((f = 200; f < FRAMES; f += SHOT_EVERY)); do
    screenshots+=(--screenshot "$(printf '%d:%s_%05d.png' "$f" "$side" "$f")")
  done
  cd "$side"
  KRATERRA_MODERATORS=ann exec "$GAME" --headless --frames "$FRAMES" \
    --server "$ADDR" --input input.txt "${screenshots[@]}" > console.txt 2>&1
}

# wait_for_line FILE TEXT: polls until the file holds a line containing TEXT.
wait_for_line() {
  local i
  for ((i = 0; i < WAIT_LIMIT * 10; i++)); do
    grep -qaF -- "$2" "$1" 2> /dev/null && return 0
    kill -0 "$host_pid" 2> /dev/null || break
    sleep 0.1
  done
  expect_line "$1" "$2"
}

# newest_shot SIDE: the newest screenshot of a game ("" before the first).
newest_shot() {
  local shots=("$1"/"$1"_*.png)
  [ -e "${shots[0]}" ] || { echo ""; return; }
  printf '%s\n' "${shots[@]}" | sort | tail -n 1
}

# The first game must be hosting before the second looks for a room, or both
# would find none and host.
start_game host &
host_pid=$!
pids+=("$host_pid")
wait_for_line host/console.txt "[Network] No room found. Now hosting: ROOM"

start_game joiner &
joiner_pid=$!
pids+=("$joiner_pid")

# The shot, its state check, and the joiner's turn, playable once the check
# is through.
wait_for_line joiner/console.txt "[Sync] Remote terrain destruction applied"
wait_for_line host/console.txt "[Sync] State sum after shot 1:"
wait_for_line joiner/console.txt "[Sync] State matches after shot 1:"
wait_for_line joiner/console.txt "[Engine] Mark turn at frame"
echo "the joiner's turn is playable after ${SECONDS} s"

# Two more screenshots of each game: the second was begun after everything
# above had happened and is written whole.
host_mark=$(newest_shot host)
joiner_mark=$(newest_shot joiner)
for ((i = 0; i < WAIT_LIMIT * 10; i++)); do
  host_new=$(ls host/host_*.png | sort | awk -v m="$host_mark" '$0 > m' | wc -l)
  joiner_new=$(ls joiner/joiner_*.png | sort | awk -v m="$joiner_mark" '$0 > m' | wc -l)
  [ "$host_new" -ge 2 ] && [ "$joiner_new" -ge 2 ] && break
  sleep 0.1
done
[ "$host_new" -ge 2 ] && [ "$joiner_new" -ge 2 ] || fail "the games stopped taking screenshots"

kill -TERM "$host_pid" "$joiner_pid"
wait_for_exit "$host_pid" "$WAIT_LIMIT" || fail "the host did not stop on SIGTERM"
[ "$EXIT_STATUS" = 0 ] || fail "the host exited with $EXIT_STATUS"
wait_for_exit "$joiner_pid" "$WAIT_LIMIT" || fail "the joiner did not stop on SIGTERM"
[ "$EXIT_STATUS" = 0 ] || fail "the joiner exited with $EXIT_STATUS"

# --------------------------------------------------------- the consoles --
host=host/console.txt
joiner=joiner/console.txt
seed=$(LC_ALL=C sed -n 's/^\[Host\] Master Seed Generated: \([0-9]*\)$/\1/p' "$host" | head -n 1)
[ -n "$seed" ] || { tail -n 40 "$host"; fail "the host made no seed"; }

# The handshake and the seed.
expect_line "$joiner" "[Network] Joined room successfully!"
expect_line "$host" "[Network] Opponent joined our room!"
expect_line "$joiner" "[Sync] Master Seed Received: $seed"
expect_line "$joiner" "[Client] World built for seed: $seed"
expect_line "$host" "[Network] Client confirmed seed received and terrain built."
expect_line "$host" "[Game] Opponent name: bob"
expect_line "$joiner" "[Game] Opponent name: ann"

# The road of the shot: the host fires, carves, hands the turn over; the
# joiner flies the same missile, carves the same crater and follows the turn.
expect_line "$host" "[Network] Sent MISSILE_SPAWN"
expect_line "$host" "[Game] Turn ended. Now player 1's turn."
expect_line "$joiner" "[Sync] Cheat applied: CHEAT_BIGBANG player=0 value=120"
expect_line "$joiner" "[Sync] Remote missile received"
expect_line "$joiner" "[Missile] Remote missile spawned"
expect_line "$joiner" "[Sync] Remote terrain destruction applied"
expect_line "$joiner" "[Sync] HP synced"
expect_line "$joiner" "[Sync] Turn changed to player 1"
shots=$(grep -ac "^\[Network\] Sent MISSILE_SPAWN$" "$host" || true)
received=$(grep -ac "^\[Sync\] Remote missile received$" "$joiner" || true)
craters=$(grep -ac "^\[Sync\] Remote terrain destruction applied$" "$joiner" || true)
[ "$shots" = 1 ] || fail "the host fired $shots shots, expected 1"
[ "$received" = 1 ] || fail "the joiner received $received launches, expected 1"
[ "$craters" = 1 ] || fail "the joiner carved $craters craters, expected 1"
if grep -aq "Server unreachable" "$host" "$joiner"; then
  fail "a game lost the server during the match"
fi
# The state check: the joiner found the host's sum.
sum=$(LC_ALL=C sed -n 's/^\[Sync\] State sum after shot 1: \([0-9]*\)$/\1/p' "$host" | head -n 1)
expect_line "$joiner" "[Sync] State matches after shot 1: $sum"
if grep -aq "State mismatch" "$host" "$joiner"; then
  fail "the games disagreed after the shot"
fi

# ------------------------------------------------------ the screenshots --
# A screenshot shows the battle while the HUD's FIRE button (red, pulsing) is
# at window (1200, 810); the menu there is dark blue.
in_battle() {
  "$PNGSTAT" "$1" 1200 810 | awk '{ exit !($1 > 60 && $2 < 30 && $3 < 30) }'
}
latest_battle_shot() {
  local shot last=""
  for shot in "$1"_*.png; do
    if in_battle "$shot"; then
      last=$shot
    fi
  done
  echo "$last"
}
host_shot=$(cd host && latest_battle_shot host)
joiner_shot=$(cd joiner && latest_battle_shot joiner)
[ -n "$host_shot" ] || fail "no host screenshot shows the battle"
[ -n "$joiner_shot" ] || fail "no joiner screenshot shows the battle"
host_shot=host/$host_shot
joiner_shot=joiner/$joiner_shot
echo "comparing $host_shot with $joiner_shot"

# Both landscapes carry the crater tint: the band of terrain above the HUD
# (rows every generation leaves solid) turns dark brown after the first crater.
for shot in "$host_shot" "$joiner_shot"; do
  band=$("$PNGSTAT" "$shot" 0 600 1599 770)
  awk -v c="$band" 'BEGIN { split(c, v); exit !(v[3] < 40) }' ||
    fail "$shot: the terrain is not tinted by a crater ($band)"
done

# The landscape (terrain against the fixed mountain backdrop, below the
# clouds and above the HUD) matches block by block; a missing or misplaced
# crater or another world changes some block by far more.
for ((y = 275; y < 775; y += 100)); do
  for ((x = 0; x < 1600; x += 100)); do
    a=$("$PNGSTAT" "$host_shot" "$x" "$y" $((x + 99)) $((y + 99)))
    b=$("$PNGSTAT" "$joiner_shot" "$x" "$y" $((x + 99)) $((y + 99)))
    awk -v a="$a" -v b="$b" 'BEGIN { split(a, p); split(b, q);
      for (i = 1; i <= 3; i++) { d = p[i] - q[i]; if (d < -10 || d > 10) exit 1 } }' ||
      fail "the landscapes differ at window ($x, $y): host $a, joiner $b"
  done
done

# The relay stops cleanly.
kill -TERM "$relay"
wait "$relay" || fail "the relay exited with $?"
pids=()
expect_line relay.txt "[Relay] stopped"
echo "ok"
