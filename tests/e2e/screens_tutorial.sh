#!/usr/bin/env bash
# Tutorial end to end: HOW TO PLAY from the menu, then every task in turn
# (move, aim, the HUD sliders, collecting a supply box, switching the
# missile, firing, the rocket jump) up to the closing step 7, and Esc back to
# the menu.
#
# --seed 7 fixes the landscape and the plane, so the run is the same every
# time: the tutorial starts at frame 133 with the tank at x = 515; after the
# drive of step 0 it stands at x = 605. The first plane comes from the right
# at frame 321 and drops its box at frame 452; the box comes to rest at
# x = 555 by frame 634, beside the tank and not under it, so the box step
# stays open until the tank drives onto the box (frame 693).
set -eu
source "$(dirname "$0")/lib.sh"
make_run_dir

cat > input.txt <<'SCRIPT'
130 mouse_move 350 500
132 mouse_down
133 mouse_up
# step 0: hold D; the task needs more than 2 s in the step
135 key_down 68
250 key_up 68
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
# step 3: the box lies beside the tank; Enter does nothing until the tank
# drives onto it
650 key_down 13
651 key_up 13
660 key_down 65
720 key_up 65
725 key_down 13
726 key_up 13
# step 4: key 3 picks the airstrike
730 key_down 51
731 key_up 51
735 key_down 13
736 key_up 13
# step 5: fire with F
740 key_down 70
745 key_up 70
750 key_down 13
751 key_up 13
# step 6: rocket jump
760 key_down 32
761 key_up 32
860 key_down 13
861 key_up 13
# step 7: one more shot, and Esc to the menu while its explosion (frame
# 903) still shakes the screen; Esc again quits
865 key_down 70
870 key_up 70
906 key_down 27
907 key_up 27
910 mouse_move 1500 850
930 key_down 27
931 key_up 27
# the menu asks before quitting: Enter says yes
940 key_down 13
941 key_up 13
SCRIPT

"$GAME" --headless --fixed-dt 0.016 --frames 3000 --seed 7 --input input.txt \
  --screenshot 300:step1.png --screenshot 655:step3_box_lying.png --screenshot 790:step6.png \
  --screenshot 880:step7.png --screenshot 920:menu.png --screenshot 2000:never.png \
  > console.txt 2>&1 || fail "exit code $?"
[ ! -e never.png ] || fail "the game did not quit on Esc"

# Every task was done once, in order.
expected='MOVE YOUR TANK
AIM YOUR TURRET
ADJUST YOUR POWER & ANGLE
GO AND COLLECT THE BOX
SWITCH YOUR MISSILE
FIRE YOUR SHOT
DO A JUMP'
done_tasks="$(sed -n 's/^\[Tutorial\] Task done: //p' console.txt)"
[ "$done_tasks" = "$expected" ] || { echo "$done_tasks"; fail "tasks done out of order"; }

# Progress squares at window (680 + 40 i, 50): gold before the current step,
# grey after it; at the closing step all seven are gold.
gold="255 204 0"
grey="77 77 77"
expect_colour step1.png 680 50 $gold
expect_colour step1.png 760 50 $grey
expect_colour step1.png 880 50 $grey
for i in 0 1 2 3 4 5; do
  expect_colour step6.png $((680 + 40 * i)) 50 $gold
done
for i in 0 1 2 3 4 5 6; do
  expect_colour step7.png $((680 + 40 * i)) 50 $gold
done
# While the box lies beside the tank, step 3 is open: squares 0-2 gold, 4 grey.
expect_colour step3_box_lying.png 760 50 $gold
expect_colour step3_box_lying.png 840 50 $grey
# The jump used up the fuel (the gauge at window (190, 870) is empty); the
# Enter that followed it refilled the tank, which only the move to step 7 does.
expect_colour step6.png 190 870 13 13 13
expect_colour step7.png 190 870 255 230 0
# Esc returned to the menu, drawn in its place although the tutorial was
# left during a shake.
[ "$(grep -c '^\[Explode\]' console.txt)" = 2 ] || fail "expected the two shots to explode"
expect_colour menu.png 210 380 128 128 128
expect_colour menu.png 210 300 128 128 128
echo "ok"
