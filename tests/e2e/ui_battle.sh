#!/usr/bin/env bash
# A whole hot-seat battle, headless, from the first shot to the game-over
# screen and back to the menu: Player 1 aims with the HUD sliders and fires
# with the FIRE button, then both players drive, aim and charge with the
# keys, firing all five kinds until Player 2's tank is destroyed. The
# screenshots of the opening frame, a missile in flight, the first explosion
# and the game-over screen are checked where a player would look.
#
# The input script belongs to the world of seed 33 at 0.016 s per frame:
# Player 1 starts at x = 217, Player 2 at x = -357.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
make_run_dir

cat > battle.txt <<'EOF'
# Player 1 (right): face left, ANGLE slider at 40 degrees, POWER slider at
# 91, then the FIRE button. Standard hits Player 2.
67 key_down 65
68 key_up 65
71 mouse_move 603 825
71 mouse_down
72 mouse_up
73 mouse_move 602 865
73 mouse_down
74 mouse_up
75 mouse_move 1250 845
75 mouse_down
76 mouse_up
# Player 2: Cluster (2), W to raise the barrel, a short tap of F.
182 key_down 50
183 key_up 50
184 key_down 87
217 key_up 87
219 key_down 70
220 key_up 70
# Player 1: Sticky (4), W, F held for 29 frames.
278 key_down 52
279 key_up 52
280 key_down 87
284 key_up 87
286 key_down 70
315 key_up 70
# Player 2: Bouncing (5), a tap of F.
458 key_down 53
459 key_up 53
462 key_down 70
463 key_up 70
# Player 1: Airstrike (3) on Player 2.
585 key_down 51
586 key_up 51
589 key_down 70
591 key_up 70
# Game over at frame 710; Enter is accepted 5 seconds later.
1045 key_down 13
1046 key_up 13
EOF

"$GAME" --headless --start battle --seed 33 --fixed-dt 0.016 --input battle.txt --frames 1080 \
    --screenshot 66:opening.png --screenshot 95:flight.png --screenshot 115:explosion.png \
    --screenshot 790:gameover.png --screenshot 1040:gameover_prompt.png --screenshot 1075:menu.png \
    > console.txt 2>&1 || { cat console.txt; fail "the game did not exit cleanly"; }

expect_line console.txt "[Singleplayer] World built with seed: 33"
for type in 1 2 3 4 5; do
  expect_line console.txt "[Explode] type: $type "
done
expect_line console.txt "[Game] Singleplayer winner: Player 1"
[ "$(grep -c 'Singleplayer winner' console.txt)" = 1 ] || fail "the winner was announced more than once"

for shot in opening flight explosion gameover gameover_prompt menu; do
  [ -f "$shot.png" ] || fail "$shot.png was not written"
  [ "$("$PNGSTAT" "$shot.png" | awk '{print $1 "x" $2}')" = 1600x900 ] || fail "$shot.png is not 1600 x 900"
done

# rgb FILE X0 Y0 X1 Y1 -> sets R G B to the average over the rectangle.
rgb() {
  read -r R G B < <("$PNGSTAT" "$@")
}

# The opening frame: the FIRE face is red and the HUD bar covers the bottom
# rows while the terrain shows just above it.
rgb opening.png 1305 880 1315 888
[ "$R" -ge 120 ] && [ "$G" -le 20 ] && [ "$B" -le 20 ] || fail "FIRE face not red: $R $G $B"
rgb opening.png 765 785 775 895
[ $((R + G + B)) -le 180 ] || fail "HUD bar not dark: $R $G $B"
rgb opening.png 765 700 775 770
[ $((R + G + B)) -ge 240 ] || fail "terrain above the bar not visible: $R $G $B"

# The first shot in flight: the red missile core between the two tanks.
rgb flight.png 712 406 716 410
[ "$R" -ge 220 ] && [ "$G" -le 40 ] && [ "$B" -le 40 ] || fail "no missile in flight: $R $G $B"

# After the first explosion the landscape takes the crater tint: the ground
# darkens and turns redder.
rgb opening.png 0 650 1599 770
ground_before=$((R + G + B))
rgb explosion.png 0 650 1599 770
[ $((R + G + B)) -lt $((ground_before * 2 / 3)) ] || fail "no crater tint after the explosion"
[ "$B" -lt "$R" ] || fail "tinted ground should be red-brown: $R $G $B"

# The game-over screen: no HUD, the window dimmed, the victory title in green.
rgb gameover.png 1305 880 1315 888
[ "$R" -le 60 ] || fail "the FIRE button is still drawn after the battle was decided: $R $G $B"
rgb gameover.png 0 650 1599 770
[ $((R + G + B)) -le 90 ] || fail "the game-over overlay does not dim the scene: $R $G $B"
rgb gameover.png 700 85 900 99
[ "$G" -gt $((R + 15)) ] || fail "no green victory title: $R $G $B"
# Left of the centred countdown nothing is printed; after 5 s the wider
# "Press ENTER or ESC" line reaches there.
rgb gameover.png 670 792 730 800
countdown=$((R + G + B))
rgb gameover_prompt.png 670 792 730 800
[ $((R + G + B)) -gt $((countdown + 40)) ] || fail "the return prompt does not show after 5 s"

# Enter left the battle: the main menu's screens have no HUD.
rgb menu.png 1305 880 1315 888
[ "$R" -le 60 ] || fail "still in the battle after Enter: $R $G $B"

echo "ui_battle: a whole battle played, won by Player 1, screenshots checked"
