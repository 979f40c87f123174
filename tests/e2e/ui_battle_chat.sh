#!/usr/bin/env bash
# The chat line in a hot-seat battle, end to end: a command typed fast (a
# key every 5 ms, so three whole key strokes fall in one frame) arrives
# whole; letters and Shift/Ctrl typed into the open line fire nothing; a
# line left open when the battle is left is closed in the next battle,
# whose tanks fall to the ground and whose first Esc leaves.
#
# --seed 33: Player 2's tank lands at x = -357, where "/hitbox" outlines it
# at window columns 422..462, rows 456..476.
set -eu
source "$(dirname "$0")/lib.sh"
make_run_dir

# stroke FRAME KEY...: each key goes down and up within FRAME, in order.
stroke() {
  local frame=$1
  shift
  for key in "$@"; do
    echo "$frame key_down $key"
    echo "$frame key_up $key"
  done
}
{
  # START GAME, then START on the NEW GAME screen (Enter)
  echo "130 mouse_move 350 300"
  echo "135 mouse_down"
  echo "136 mouse_up"
  echo "136 wait state:newgame"
  stroke 2 13
  echo "2 wait state:battle"
  # (frames from the battle's first, which is frame 142)
  # Player 1 picks the airstrike (3), then T opens the line and "/hitbox"
  # and Enter follow at three strokes a frame.
  stroke 108 51
  stroke 118 84
  stroke 120 191 72 73
  stroke 121 84 66 79
  stroke 122 88 13
  # T, then F, Shift+F, Left Ctrl typed into the line, and Esc drops it.
  stroke 128 84
  stroke 129 70
  echo "129 key_down 160"
  stroke 129 70
  echo "129 key_up 160"
  stroke 129 162
  stroke 130 27
  # T opens the line once more, and the HUD's MAIN MENU leaves the battle.
  stroke 168 84
  echo "173 mouse_move 1490 816"
  echo "174 mouse_down"
  echo "175 mouse_up"
  echo "175 wait state:menu"
  # START GAME and START again; in that battle the first Esc leaves, then
  # Esc asks in the menu and Enter quits.
  echo "11 mouse_move 350 300"
  echo "16 mouse_down"
  echo "17 mouse_up"
  echo "17 wait state:newgame"
  stroke 2 13
  echo "2 wait state:battle"
  stroke 158 27
  echo "158 wait state:menu"
  echo "10 mouse_move 1500 850"
  stroke 20 27
  stroke 30 13
} > input.txt

"$GAME" --headless --fixed-dt 0.016 --frames 3000 --seed 33 --input input.txt \
  --screenshot 255:before.png --screenshot 300:hitbox.png --screenshot 480:second.png \
  --screenshot 2000:never.png > console.txt 2>&1 || fail "exit code $?"

# The second battle's first Esc left it (the line was closed), and the
# menu's Esc and Enter quit: the run ended long before frame 2000.
[ ! -e never.png ] || fail "the game did not quit: the second battle kept the chat open"
[ "$(grep -c '\[Singleplayer\] World built with seed: 33' console.txt)" = 2 ] || fail "expected two battles"
# Nothing typed into the line fired: no missile exploded.
! grep -q '^\[Explode\]' console.txt || fail "a key typed into the chat fired: $(grep -m1 Explode console.txt)"

# "/hitbox" arrived whole: both tanks are outlined in white.
white="255 255 255"
expect_colour hitbox.png 422 466 $white
expect_colour hitbox.png 440 456 $white
! close_to "$(png_pixel before.png 422 466)" "$white" || fail "an outline before the command"
# In the second battle the outline (still on) surrounds Player 2's tank on
# the ground, where it landed in the first: the tanks fell.
expect_colour second.png 422 466 $white
expect_colour second.png 440 476 $white
echo "ok"
