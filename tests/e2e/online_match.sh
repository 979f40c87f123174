#!/usr/bin/env bash
# One online match end to end: a real relay server and two headless games on
# loopback. The first game ("ann", no moderator) plays an offline battle
# first, widens its blast there with "/bigbang" and fires, and goes back to
# the menu. Then each game names its player and presses MULTIPLAYER; the
# first finds no room and hosts, the second joins it; after the countdown
# both enter the battle and the joiner builds the host's world from its seed.
# The host fires one shot: the offline cheat has not come along, its crater
# has the normal radius. The joiner ("bob", a moderator) widens the blast
# online and fires back. Both consoles must tell the road of both shots and
# of the state check after each, and screenshots of both games taken after
# the last check must show the same cratered landscape.
#
# Nothing here guesses a frame: the scripts wait for the game's marks ("turn"
# once a turn is playable, "state:menu" on entering the menu) before they
# type and fire, and this script waits for console lines and for screenshots
# newer than them. The games run at the engine's real frame pace (the match
# waits on the network, which runs in real time); --frames is only an upper
# bound, and both games are ended with SIGTERM once everything was seen.
set -eu
source "$(dirname "$0")/lib.sh"
make_run_dir

FRAMES=18000     # upper bound: 5 minutes at 60 frames per second; SIGTERM ends the games long before
SHOT_EVERY=100   # frames between two screenshots of a game
WAIT_LIMIT=120   # seconds for any one thing to happen; only reached when broken
trap end_started EXIT

# ------------------------------------------------------------ the relay --
# The game always talks to port 7777, and another test may be using
# 127.0.0.1:7777 at the same time; the whole of 127.0.0.0/8 is this machine,
# so the match gets a loopback address of its own. The joiner's player "bob"
# is a moderator of the relay, which tells bob's game so.
echo "bob 127.0.0.1" > moderators.txt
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
    STARTED_PIDS+=("$relay")
    break
  fi
  kill "$relay" 2> /dev/null || true
  wait "$relay" 2> /dev/null || true
done
[ -n "$relay_up" ] || { cat relay.txt; fail "the relay did not start"; }

# ------------------------------------------------------------ the games --
# shot TURN_KEY [CHEAT]: once a turn of this game is playable, optionally
# "/bigbang" in the chat (T, the slash 191, the letters, Enter), then
# TURN_KEY (A 65 or D 68) for a few frames turns the tank toward the middle
# of the landscape, then F (70) held for 12 frames and released: a shot of
# about 40 % power that comes down a few hundred pixels away, never beyond
# the landscape.
shot() {
  local f=0 key
  echo "0 wait turn"
  if [ "${2:-}" = bigbang ]; then
    for key in 84 191 66 73 71 66 65 78 71 13; do
      echo "$f key_down $key"; echo "$((f + 1)) key_up $key"; f=$((f + 2))
    done
  fi
  echo "$((f + 2)) key_down $1"
  echo "$((f + 6)) key_up $1"
  echo "$((f + 8)) key_down 70"
  echo "$((f + 20)) key_up 70"
}

# The host's offline battle: START GAME at window (350, 300) and START, the cheat and a
# shot in player 1's turn, Esc in player 2's, back to the menu.
offline_battle() {
  echo "130 mouse_move 350 300"
  echo "132 mouse_down"
  echo "133 mouse_up"
  # the NEW GAME screen opens on START: Enter
  echo "133 wait state:newgame"
  echo "2 key_down 13"
  echo "3 key_up 13"
  shot 65 bigbang
  echo "0 wait turn"
  # The wait is reached in the frame Esc goes down, before the menu is entered.
  echo "0 key_down 27"
  echo "0 wait state:menu"
  echo "0 key_up 27"
}

mkdir host joiner
cp -r Assets host/Assets
cp -r Assets joiner/Assets
{ offline_battle; lobby_input 5 65 78 78; shot 65; } > host/input.txt   # "ann"
{ lobby_input 130 66 79 66; shot 68 bigbang; } > joiner/input.txt        # "bob"

# start_game SIDE: runs one game in its own folder, with a screenshot every
# SHOT_EVERY frames (SIDE_00200.png, SIDE_00300.png, ...).
start_game() {
  local side=$1 f screenshots=()
  for ((f = 200; f < FRAMES; f += SHOT_EVERY)); do
    screenshots+=(--screenshot "$(printf '%d:%s_%05d.png' "$f" "$side" "$f")")
  done
  cd "$side"
  # --seed fixes the offline battle's world (the online one is the host's):
  # one where the offline shot lands clear of both tanks and both come to rest.
  exec "$GAME" --headless --frames "$FRAMES" --seed 1234 \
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
STARTED_PIDS+=("$host_pid")
wait_for_line host/console.txt "[Network] No room found. Now hosting: ROOM"

start_game joiner &
joiner_pid=$!
STARTED_PIDS+=("$joiner_pid")

# The host's shot and its state check, then the joiner's, each checked
# before the next player's turn is playable.
wait_for_line joiner/console.txt "[Sync] Remote terrain destruction applied"
wait_for_line host/console.txt "[Sync] State sum after shot 1:"
wait_for_line joiner/console.txt "[Sync] State matches after shot 1:"
wait_for_line joiner/console.txt "[Sync] State sum after shot 2:"
wait_for_line host/console.txt "[Sync] State matches after shot 2:"
echo "both shots checked after ${SECONDS} s"

# Five more screenshots of each game: the last was begun at least 400 frames
# after everything above had happened, when the blasts' particles (5 seconds
# of frame time, 313 frames) are gone, and is written whole.
host_mark=$(newest_shot host)
joiner_mark=$(newest_shot joiner)
for ((i = 0; i < WAIT_LIMIT * 10; i++)); do
  host_new=$(ls host/host_*.png | sort | awk -v m="$host_mark" '$0 > m' | wc -l)
  joiner_new=$(ls joiner/joiner_*.png | sort | awk -v m="$joiner_mark" '$0 > m' | wc -l)
  [ "$host_new" -ge 5 ] && [ "$joiner_new" -ge 5 ] && break
  sleep 0.1
done
[ "$host_new" -ge 5 ] && [ "$joiner_new" -ge 5 ] || fail "the games stopped taking screenshots"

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

# after_seed FILE: the console from the host's seed line on (the online
# battle; the host's offline battle comes before it).
after_seed() {
  LC_ALL=C sed -n '/Master Seed \(Generated\|Received\)/,$p' "$1"
}
count() {
  grep -ac "$1" || true
}

# The offline battle: the cheat made the crater three times the normal radius.
offline_radius=$(LC_ALL=C sed -n '1,/Master Seed Generated/p' "$host" |
  LC_ALL=C sed -n 's/^\[Crater\] radius: //p')
[ "$offline_radius" = 120 ] || fail "the offline crater radius was '$offline_radius', expected 120"

# The host's shot: it fires, carves with the normal radius (the offline cheat
# stayed offline), hands the turn over; the joiner flies the same missile,
# carves the same crater and follows the turn.
host_radius=$(after_seed "$host" | LC_ALL=C sed -n 's/^\[Crater\] radius: //p')
[ "$host_radius" = 40 ] || fail "the host's online crater radius was '$host_radius', expected 40 only"
expect_line "$host" "[Network] Sent MISSILE_SPAWN"
expect_line "$host" "[Game] Turn ended. Now player 1's turn."
expect_line "$joiner" "[Sync] Remote missile received"
expect_line "$joiner" "[Missile] Remote missile spawned"
expect_line "$joiner" "[Sync] HP synced"
expect_line "$joiner" "[Sync] Turn changed to player 1"

# The joiner's shot: a moderator's "/bigbang" works online, on both games.
joiner_radius=$(LC_ALL=C sed -n 's/^\[Crater\] radius: //p' "$joiner")
[ "$joiner_radius" = 120 ] || fail "the joiner's crater radius was '$joiner_radius', expected 120 only"
expect_line "$host" "[Sync] Cheat applied: CHEAT_BIGBANG player=0 value=120"
expect_line "$joiner" "[Network] The server confirms moderator rights."
if grep -aqF "[Network] The server confirms moderator rights." "$host"; then
  fail "the relay confirmed moderator rights to ann, who has none"
fi
expect_line "$joiner" "[Game] Turn ended. Now player 0's turn."
expect_line "$host" "[Sync] Turn changed to player 0"

for side in host joiner; do
  console=$side/console.txt
  shots=$(after_seed "$console" | count "^\[Network\] Sent MISSILE_SPAWN$")
  received=$(after_seed "$console" | count "^\[Sync\] Remote missile received$")
  craters=$(after_seed "$console" | count "^\[Sync\] Remote terrain destruction applied$")
  [ "$shots" = 1 ] || fail "the $side fired $shots shots, expected 1"
  [ "$received" = 1 ] || fail "the $side received $received launches, expected 1"
  [ "$craters" = 1 ] || fail "the $side carved $craters craters of the other, expected 1"
done
if grep -aq "Server unreachable" "$host" "$joiner"; then
  fail "a game lost the server during the match"
fi

# The state checks: each game found the shooter's sum.
sum1=$(LC_ALL=C sed -n 's/^\[Sync\] State sum after shot 1: \([0-9]*\)$/\1/p' "$host")
sum2=$(LC_ALL=C sed -n 's/^\[Sync\] State sum after shot 2: \([0-9]*\)$/\1/p' "$joiner")
expect_line "$joiner" "[Sync] State matches after shot 1: $sum1"
expect_line "$host" "[Sync] State matches after shot 2: $sum2"
if grep -aq "State mismatch" "$host" "$joiner"; then
  fail "the games disagreed after a shot"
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
STARTED_PIDS=()
expect_line relay.txt "[Relay] stopped"
echo "ok"
