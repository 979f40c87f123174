#!/usr/bin/env bash
# Tutorial end to end: HOW TO PLAY from the menu, then every task in turn
# (move, aim, the HUD sliders, the supply box, switching the missile, firing,
# the rocket jump) up to the closing step 7, and Esc back to the menu.
set -eu
source "$(dirname "$0")/lib.sh"
make_run_dir

# The tutorial starts at frame 133. The first plane comes 3 s later and drops
# nothing for at least 2 s more, so no box lies when step 3 begins.
cat > input.txt <<'SCRIPT'
130 mouse_move 350 500
132 mouse_down
133 mouse_up
# step 0: hold D; the task needs more than 2 s in the step
135 key_down 68
150 key_up 68
270 key_down 13
271 key_up 13
# step 1: hold W; more than 1.5 s
275 key_down 87
285 key_up 87
375 key_down 13
376 key_up 13
# step 2: click the ANGLE track, then the POWER track (world x -300)
380 mouse_move 500 825
381 mouse_down
382 mouse_up
384 mouse_move 500 865
385 mouse_down
386 mouse_up
390 key_down 13
391 key_up 13
# step 3: no box lies, done within two frames
400 key_down 13
401 key_up 13
# step 4: key 3 picks the airstrike
405 key_down 51
406 key_up 51
410 key_down 13
411 key_up 13
# step 5: fire with F
415 key_down 70
420 key_up 70
425 key_down 13
426 key_up 13
# step 6: rocket jump (once the tank stands on the ground)
470 key_down 32
471 key_up 32
480 key_down 32
481 key_up 32
490 key_down 32
491 key_up 32
520 key_down 13
521 key_up 13
# step 7: Esc to the menu, Esc again quits
560 key_down 27
561 key_up 27
570 mouse_move 1500 850
580 key_down 27
581 key_up 27
SCRIPT

"$GAME" --headless --fixed-dt 0.016 --frames 3000 --input input.txt \
  --screenshot 300:step1.png --screenshot 510:step6.png --screenshot 540:step7.png \
  --screenshot 575:menu.png --screenshot 2000:never.png > console.txt 2>&1 || fail "exit code $?"
[ ! -e never.png ] || fail "the game did not quit on Esc"

# Progress squares at window (680 + 40 i, 50): gold before the current step,
# grey after it.
gold="255 204 0"
grey="77 77 77"
expect_colour step1.png 680 50 $gold
expect_colour step1.png 760 50 $grey
expect_colour step1.png 880 50 $grey
for shot in step6.png step7.png; do
  for i in 0 1 2 3 4 5; do
    expect_colour "$shot" $((680 + 40 * i)) 50 $gold
  done
done
# The jump used up the fuel (the gauge at window (190, 870) is empty); the
# Enter that followed it refilled the tank, which only the move to step 7 does.
expect_colour step6.png 190 870 13 13 13
expect_colour step7.png 190 870 255 230 0
# Esc returned to the menu.
expect_colour menu.png 210 380 128 128 128
echo "ok"
