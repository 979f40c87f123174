#!/usr/bin/env bash
# A hostile opponent's name and chat line: a headless game joins a room whose
# relay and host are played by a script on a timetable (tests/tools/
# udp_script.cpp). The "host" sends its seed, a PLAYER_NAME of 1,000
# characters with escape and bell bytes in it, and a chat line of 900. The
# game must show the name cut to 16 printable characters without spaces, in
# its console and inside the network panel of its screen.
set -eu
source "$(dirname "$0")/lib.sh"
make_run_dir

FRAMES=36000     # upper bound only: SIGTERM ends the game once everything was seen
WAIT_LIMIT=120   # seconds for any one thing to happen; only reached when broken
ADDR="127.$((RANDOM % 200 + 20)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1))"
trap end_started EXIT

# The timetable, in milliseconds after the game's JOIN: the room and the
# host's READY, LAUNCH_READY until the game's countdown is surely over, then
# (repeated, since the battle's start empties what came before) the seed,
# the name, the chat line and a position for the host's tank.
name=$(printf 'PLAYER_NAME \033[31mEvil\007%s' "$(printf 'W%.0s' $(seq 996))")
chat=$(printf 'CHAT %s\001' "$(printf 'c%.0s' $(seq 900))")
{
  echo "0 ROOM_JOINED ROOM7 10.9.8.7"
  echo "100 READY"
  for ((t = 200; t <= 9000; t += 200)); do echo "$t LAUNCH_READY"; done
  for ((t = 3000; t <= 60000; t += 500)); do
    echo "$t SEED 424242"
    echo "$t $name"
    echo "$t $chat"
    echo "$t POS 300.000000 -100.000000 0.500000 1"
  done
} > timetable.txt

"$SCRIPTED" --from "$ADDR:7777" --script timetable.txt > script.txt 2>&1 &
STARTED_PIDS+=($!)

# The game: its name "ann", MULTIPLAYER, a screenshot every 100 frames.
lobby_input 130 65 78 78 > input.txt
screenshots=()
for ((f = 200; f < FRAMES; f += 100)); do
  screenshots+=(--screenshot "$(printf '%d:shot_%05d.png' "$f" "$f")")
done
"$GAME" --headless --frames "$FRAMES" --server "$ADDR" --input input.txt "${screenshots[@]}" > console.txt 2>&1 &
game_pid=$!
STARTED_PIDS+=("$game_pid")

for ((i = 0; i < WAIT_LIMIT * 10; i++)); do
  grep -qaF "[Game] Opponent name:" console.txt 2> /dev/null && break
  kill -0 "$game_pid" 2> /dev/null || break
  sleep 0.1
done
expect_line console.txt "[Client] World built for seed: 424242"
expect_line console.txt "[Game] Opponent name: [31mEvilWWWWWWWW"
if grep -aq "Opponent name: .*WWWWWWWWW" console.txt || grep -aq $'\033' console.txt; then
  fail "the name was not cut"
fi

# Two screenshots begun after the name arrived; the second is written whole.
mark=$(ls shot_*.png 2> /dev/null | sort | tail -n 1)
for ((i = 0; i < WAIT_LIMIT * 10; i++)); do
  [ "$(ls shot_*.png | sort | awk -v m="$mark" '$0 > m' | wc -l)" -ge 2 ] && break
  sleep 0.1
done
shot=$(ls shot_*.png | sort | awk -v m="$mark" '$0 > m' | head -n 1)
[ -n "$shot" ] || fail "the game stopped taking screenshots"
kill -TERM "$game_pid"
wait_for_exit "$game_pid" "$WAIT_LIMIT" || fail "the game did not stop on SIGTERM"
[ "$EXIT_STATUS" = 0 ] || fail "the game exited with $EXIT_STATUS"
echo "looking at $shot"

# The network panel spans window x 1240..1500 at the top; the opponent's line
# (yellow) sits at y 26..36. Right of the panel there is only sky and cloud
# (more blue than red), never the yellow of a name that ran out of it.
read -r r g b <<< "$("$PNGSTAT" "$shot" 1505 26 1595 36)"
[ "$r" -lt "$b" ] || fail "$shot: yellow right of the network panel ($r $g $b): the name ran out of it"
# Inside the panel, the name line is there.
read -r r g b <<< "$("$PNGSTAT" "$shot" 1250 26 1430 36)"
[ "$r" -gt "$b" ] || fail "$shot: no opponent line in the network panel ($r $g $b)"
echo "ok"
