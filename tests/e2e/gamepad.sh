#!/usr/bin/env bash
# The game with a gamepad, end to end through input-script pad events: the
# menu walked with the stick and d-pad and chosen with south, south again on
# the NEW GAME screen, a battle
# driven with the stick, aimed with the d-pad, a Cluster chosen with the
# right shoulder and fired with the right trigger, the settings opened with
# start, walked to MUTE ALL and switched with south, closed with back
# (which does not also leave the battle), then back out of the battle and
# back again to be asked, and south to quit.
set -eu
source "$(dirname "$0")/lib.sh"
make_run_dir

cat > input.txt <<'SCRIPT'
# menu, after the start-up logo (no button highlighted while the pointer is
# away from them): down to START GAME, down to MULTIPLAYER, stick up back
130 pad_down dpdown
131 pad_up dpdown
132 pad_down dpdown
133 pad_up dpdown
135 pad_axis lefty -1
136 pad_axis lefty 0
140 pad_down south
141 pad_up south
# the NEW GAME screen opens on START: south again starts the battle
141 wait state:newgame
3 pad_down south
4 pad_up south
4 wait state:battle
# battle (frames from its first): drive right for 30 frames, aim up for 30
95 pad_axis leftx 1
125 pad_axis leftx 0
135 pad_down dpup
165 pad_up dpup
# the next missile kind (Cluster), charged with the trigger for 20 frames
175 pad_down rightshoulder
176 pad_up rightshoulder
185 pad_axis righttrigger 1
205 pad_axis righttrigger 0
# settings over the battle: four rows down is MUTE ALL; south switches it
555 pad_down start
556 pad_up start
565 pad_down dpdown
566 pad_up dpdown
567 pad_down dpdown
568 pad_up dpdown
569 pad_down dpdown
570 pad_up dpdown
571 pad_down dpdown
572 pad_up dpdown
575 pad_down south
576 pad_up south
585 pad_down back
586 pad_up back
# back leaves the battle; in the menu back asks before quitting, south says yes
595 pad_down back
596 pad_up back
615 pad_down back
616 pad_up back
627 pad_down south
628 pad_up south
SCRIPT

"$GAME" --headless --fixed-dt 0.016 --frames 3000 --seed 99 --input input.txt \
  --screenshot 129:menu.png --screenshot 134:menu_down.png --screenshot 138:menu_up.png \
  --screenshot 230:battle.png --screenshot 315:battle_aimed.png --screenshot 725:settings.png \
  --screenshot 735:battle_again.png --screenshot 750:menu_again.png --screenshot 2000:never.png \
  > console.txt 2>&1 || fail "exit code $?"

[ ! -e never.png ] || fail "back did not quit from the menu"
[ "$(grep -c '\[Menu\] Singleplayer start. Seed: 99' console.txt)" = 1 ] || fail "expected one single-player start"
expect_line console.txt "[Explode] type: 2"

# Menu: nothing highlighted, then MULTIPLAYER, then START GAME.
expect_colour menu.png 210 290 128 128 128
expect_colour menu_down.png 210 380 255 230 77
expect_colour menu_down.png 210 290 128 128 128
expect_colour menu_up.png 190 280 255 230 77

# Battle: the fuel can (world -610, -395, 70 high) full at first; 30 frames
# of driving burn 17 of 100, so its top rows are empty. The ANGLE slider
# (world -380..-180 on row -375) fills past 15 degrees after aiming up.
expect_colour battle.png 190 812 255 230 0
expect_colour battle_aimed.png 190 812 13 13 13
expect_colour battle.png 540 825 13 13 13
expect_colour battle_aimed.png 540 825 77 179 255

# Settings over the battle: the gamepad's marker at MUTE ALL, switched on.
[ "$(cat Assets/Game_Settings.txt | grep muteall)" = "muteall 1" ] || { cat Assets/Game_Settings.txt; fail "MUTE ALL not saved"; }

# Closing the settings with back kept the battle (its MAIN MENU face shows);
# the next back left it for the menu.
expect_colour battle_again.png 1570 803 51 51 128
expect_colour menu_again.png 5 5 0 0 26
echo "ok"
