#!/usr/bin/env bash
# The NEW GAME screen end to end: a name typed for player 1, player 2 made the
# hard computer, best of 3 and a typed landscape seed all reach the battle;
# the person only taps F, so the computer wins: the DEFEAT screen names it
# and shows the score, Enter shows the next round's card, the second round is
# played on the same landscape, the match ends 0 - 2 with this machine's
# wins listed, R starts a rematch from 0 - 0, Esc leaves it. A second run
# finds the name and the computer again.
set -eu
source "$(dirname "$0")/lib.sh"
make_run_dir

# person_turns N: N times "when a turn is the person's, tap F" (a weak shot,
# so the computer's turn comes); more than a round lasts. Once the round is
# decided its game-over screen raises "play" four times a second, so the
# rest run out there, where F does nothing.
person_turns() {
  for _ in $(seq "$1"); do
    echo "0 wait play"
    echo "0 key_down 70"
    echo "1 key_up 70"
  done
}

# START GAME at window (350, 300). On the NEW GAME screen the rows are walked
# with the keys from START: Up four times to player 1, Enter edits the name.
{
  echo "130 mouse_move 350 300"
  echo "131 mouse_down"
  echo "132 mouse_up"
  echo "132 wait state:newgame"
  for f in 2 4 6 8; do echo "$f key_down 38"; echo "$((f + 1)) key_up 38"; done
  echo "10 key_down 13"; echo "11 key_up 13"
  # "ann", Enter
  echo "12 key_down 65"; echo "13 key_up 65"
  echo "14 key_down 78"; echo "15 key_up 78"
  echo "16 key_down 78"; echo "17 key_up 78"
  echo "18 key_down 13"; echo "19 key_up 13"
  # player 2: Left from PERSON is CPU: HARD; rounds: Right is best of 3
  echo "20 key_down 40"; echo "21 key_up 40"
  echo "22 key_down 37"; echo "23 key_up 37"
  echo "24 key_down 40"; echo "25 key_up 40"
  echo "26 key_down 39"; echo "27 key_up 39"
  # landscape: the digits 4 2 4 2 make it a seed
  echo "28 key_down 40"; echo "29 key_up 40"
  for f in 30 32 34 36; do
    key=$(( f == 30 || f == 34 ? 52 : 50 ))
    echo "$f key_down $key"; echo "$((f + 1)) key_up $key"
  done
  # START
  echo "40 key_down 40"; echo "41 key_up 40"
  echo "45 key_down 13"; echo "46 key_up 13"
  echo "46 wait state:battle"
  person_turns 12
} > round1.txt
{
  cat round1.txt
  # the first round is the computer's: Enter on its game-over screen
  echo "0 wait gameover"
  echo "0 key_down 13"; echo "1 key_up 13"
  echo "1 wait newgame:card"
  echo "20 key_down 13"; echo "21 key_up 13"
  echo "21 wait state:battle"
  person_turns 12
  echo "0 wait gameover"
  # the match is over: R for a rematch, then Esc leaves its card for the menu
  echo "0 key_down 82"; echo "1 key_up 82"
  echo "1 wait newgame:card"
  echo "20 key_down 27"; echo "21 key_up 27"
  echo "21 wait state:menu"
  echo "10 key_down 27"; echo "11 key_up 27"
  echo "20 key_down 13"; echo "21 key_up 13"
} > input.txt

"$GAME" --headless --fixed-dt 0.016 --frames 60000 --input input.txt \
  --screenshot 59999:never.png > console.txt 2>&1 || fail "exit code $?"
[ ! -e never.png ] || { tail -n 30 console.txt; fail "the script did not run to its end"; }

# What the form handed over, and both rounds on the typed landscape.
expect_line console.txt "[NewGame] ann (player) vs CPU (HARD) (hard), BEST OF 3, landscape 4242"
[ "$(grep -c '^\[Singleplayer\] World built with seed: 4242$' console.txt)" = 2 ] || fail "two rounds on seed 4242"
expect_line console.txt "[Match] Round 1 to CPU (HARD). Score 0 - 1"
expect_line console.txt "[Match] Round 2 to CPU (HARD). Score 0 - 2"
expect_line console.txt "[Match] CPU (HARD) wins the match 2 - 0"
expect_line console.txt "[Match] Rematch"
expect_line console.txt "[Menu] Quit confirmed."
[ "$(cat Assets/Game_Players.txt)" = "$(printf 'player1 ann\nonline Player')" ] || fail "names file: $(cat Assets/Game_Players.txt)"
[ "$(cat Assets/Game_Record.txt)" = "wins 1 CPU (HARD)" ] || fail "wins record: $(cat Assets/Game_Record.txt)"
[ "$(cat Assets/Game_Opponent.txt)" = "opponent hard" ] || fail "choice file: $(cat Assets/Game_Opponent.txt)"

# The marks place the screenshots of a second, identical run from the same
# files (none: the first run wrote them, so they go first).
frame_of() { sed -n "s/^\[Engine\] Mark $1 at frame \([0-9]*\)$/\1/p" console.txt | sed -n "${2}p"; }
newgame=$(frame_of state:newgame 1)
battle1=$(frame_of state:battle 1)
over1=$(frame_of gameover 1)
card2=$(frame_of newgame:card 1)
# The game-over screen raises its mark again and again: the second round's
# is the first after the card.
over2=$(sed -n 's/^\[Engine\] Mark gameover at frame \([0-9]*\)$/\1/p' console.txt | awk -v after="$card2" '$1 > after' | head -n 1)
card3=$(frame_of newgame:card 2)
for value in "$newgame" "$battle1" "$over1" "$card2" "$over2" "$card3"; do
  [ -n "$value" ] || fail "a mark is missing"
done
rm Assets/Game_Record.txt Assets/Game_Players.txt Assets/Game_Opponent.txt
"$GAME" --headless --fixed-dt 0.016 --frames $((card3 + 5)) --input input.txt \
  --screenshot $((newgame + 44)):form.png --screenshot $((battle1 + 30)):battle.png \
  --screenshot $((over1 + 2)):over1.png --screenshot $((card2 + 5)):card2.png \
  --screenshot $((over2 + 2)):over2.png --screenshot $((card3 + 3)):card3.png > console2.txt 2>&1 ||
  fail "exit code $?"
[ "$(grep '^\[Match\] Round' console2.txt)" = "$(grep '^\[Match\] Round' console.txt)" ] ||
  fail "the second run played another match"

# The form: the name box shows "ann", START is highlighted, the preview of
# seed 4242 shows sky above sand inside its gold frame.
expect_colour form.png 360 800 255 230 77
expect_colour form.png 750 540 89 140 217           # sky at the preview's top
! close_to "$(png_pixel form.png 950 740)" "89 140 217" || fail "no terrain in the preview"
# The battle: the HUD's MAIN MENU face.
expect_colour battle.png 1570 803 51 51 128
# Both game-over screens: DEFEAT in red (the title band's red well above green).
for shot in over1.png over2.png; do
  read -r r g b <<< "$("$PNGSTAT" "$shot" 750 88 850 99)"
  [ "$r" -gt $((g + 20)) ] && [ "$r" -gt $((b + 15)) ] || fail "$shot: no red DEFEAT title: $r $g $b"
done
# Only the decided match shows the REMATCH button (world 0, -235).
! close_to "$(png_pixel over1.png 800 685)" "$(png_pixel over2.png 800 685)" || fail "REMATCH shown between rounds or missing at the end"
# The round cards: the PLAY button gold at START's place.
expect_colour card2.png 360 800 255 230 77
expect_colour card3.png 360 800 255 230 77
echo "ok"
