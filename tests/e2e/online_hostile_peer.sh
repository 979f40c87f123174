#!/usr/bin/env bash
# A hostile opponent's battle messages: a headless game joins a room whose
# relay and host are played by a script on a timetable (tests/tools/
# udp_script.cpp). Once the world is built, the "host" sends, again and again
# with new identifiers: a launch, a turn change that takes the game's own
# tank to 0 hit points and a claim of victory; a crater of radius 3e38; a turn
# change giving both tanks 3e38 hit points; and landscape rows
# from row 2147483640. The game must refuse each with its [Sync] line, keep
# its tank and its landscape, never agree to the defeat, and run on (under
# the sanitizers, an overflow in the row range would have stopped it).
set -eu
source "$(dirname "$0")/lib.sh"
make_run_dir

FRAMES=36000     # upper bound only: SIGTERM ends the game once everything was seen
WAIT_LIMIT=120   # seconds for any one thing to happen; only reached when broken
ADDR="127.$((RANDOM % 200 + 20)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1))"
trap end_started EXIT

# The timetable, in milliseconds after the game's JOIN: the room and the
# host's READY, LAUNCH_READY until the game's countdown is surely over, the
# seed (repeated, since the battle's start empties what came before), and
# from 5 s on, every second, the hostile lines with identifiers of their own.
rows=$(printf 'f%.0s' $(seq 700))
{
  echo "0 ROOM_JOINED ROOM7 10.9.8.7"
  echo "100 READY"
  for ((t = 200; t <= 9000; t += 200)); do echo "$t LAUNCH_READY"; done
  for ((t = 3000; t <= 60000; t += 500)); do
    echo "$t SEED 424242"
  done
  for ((t = 5000, k = 1; t <= 60000; t += 1000, k++)); do
    echo "$t MISSILE_SPAWN 200.000000 300.000000 0.000000 -10.000000 1 ACK_ID:SPAWN_$k"
    echo "$t TURN_CHANGE 1 100.000000 0.000000 ACK_ID:TURN_$k"
    echo "$t WIN"
    echo "$t TERRAIN -200.000000 -100.000000 3e38 80.000000 100.000000 100.000000 ACK_ID:TERRAIN_$k"
    echo "$t TURN_CHANGE 0 3e38 3e38 ACK_ID:HUGE_$k"
    echo "$t SYNC_ROWS $k 2147483640 14 $rows ACK_ID:ROWS_$k"
  done
} | sort -s -n -k 1,1 > timetable.txt  # the script sends its lines in time order

"$SCRIPTED" --from "$ADDR:7777" --script timetable.txt > script.txt 2>&1 &
STARTED_PIDS+=($!)

# The game: its name "ann", MULTIPLAYER.
lobby_input 130 65 78 78 > input.txt
"$GAME" --headless --frames "$FRAMES" --server "$ADDR" --input input.txt > console.txt 2>&1 &
game_pid=$!
STARTED_PIDS+=("$game_pid")

# Every refusal, each seen after the world was built.
wanted=(
  "[Sync] Hit points from the peer refused (a fall beyond what the turn's launches can do): P0=100 P1=0"
  "[Sync] Crater from the peer refused: x=-200 y=-100 radius=3e+38"
  "[Sync] Hit points from the peer refused (above the maximum): P0=3e+38 P1=3e+38"
  "[Sync] Landscape rows 2147483640+14 from the peer refused: the grid has 70 rows"
  # Of the host's launches, one per turn: the later ones are refused.
  "[Sync] Remote missile refused (the turn has had its launch): type 1"
)
seen_all() {
  local line
  for line in "${wanted[@]}"; do
    sed -n '/World built for seed: 424242/,$p' console.txt 2> /dev/null | grep -qaF -- "$line" || return 1
  done
}
for ((i = 0; i < WAIT_LIMIT * 10; i++)); do
  seen_all && break
  kill -0 "$game_pid" 2> /dev/null || break
  sleep 0.1
done
expect_line console.txt "[Client] World built for seed: 424242"
for line in "${wanted[@]}"; do
  expect_line console.txt "$line"
done

if grep -aq "Opponent reports win" console.txt; then
  fail "the game agreed to a defeat its own tank never suffered"
fi
if grep -aq "HP synced .*P1=0\b\|HP synced .*3e+38\|Remote terrain destruction applied" console.txt; then
  grep -a "HP synced\|Remote terrain" console.txt | head
  fail "a hostile report was applied"
fi

kill -TERM "$game_pid"
wait_for_exit "$game_pid" "$WAIT_LIMIT" || fail "the game did not stop on SIGTERM"
[ "$EXIT_STATUS" = 0 ] || { tail -n 30 console.txt; fail "the game exited with $EXIT_STATUS"; }
echo "ok"
