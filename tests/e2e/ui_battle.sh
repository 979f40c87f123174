#!/usr/bin/env bash
# A whole hot-seat battle, headless, from the first shot to the game-over
# screen and back to the menu: Player 1 aims with the HUD sliders and fires
# with the FIRE button, then both players drive, aim and charge with the
# keys, firing all five kinds until Player 2's tank is destroyed. The
# screenshots of the opening frame, a missile in flight, the first explosion
# and the game-over screen are checked where a player would look.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
make_run_dir

# The input script belongs to the world of seed 33: Player 1 starts at
# x = 217, Player 2 at x = -357. Each turn's keys count from the frame its
# "turn" mark is raised; the game-over screen raises "leave" once Enter is
# accepted. The run repeats frame for frame, so a first run finds the frames
# of the marks and a second takes the screenshots there.
cat > battle.txt <<'EOF'
# Player 1 (right): face left, ANGLE slider at 40 degrees, POWER slider at
# 91, then the FIRE button. Standard hits Player 2.
0 wait turn
0 key_down 65
1 key_up 65
4 mouse_move 603 825
4 mouse_down
5 mouse_up
6 mouse_move 602 865
6 mouse_down
7 mouse_up
8 mouse_move 1250 845
8 mouse_down
9 mouse_up
# Player 2: Cluster (2), W to raise the barrel, a short tap of F.
9 wait turn
0 key_down 50
1 key_up 50
2 key_down 87
35 key_up 87
37 key_down 70
38 key_up 70
# Player 1: Sticky (4), W, F held for 29 frames.
38 wait turn
0 key_down 52
1 key_up 52
2 key_down 87
6 key_up 87
8 key_down 70
37 key_up 70
# Player 2: Bouncing (5), a tap of F.
37 wait turn
0 key_down 53
1 key_up 53
4 key_down 70
5 key_up 70
# Player 1: Airstrike (3) on Player 2.
5 wait turn
0 key_down 51
1 key_up 51
4 key_down 70
6 key_up 70
# Player 2: a tap of F, Standard.
6 wait turn
0 key_down 70
1 key_up 70
# Player 1, twice with a tap of F by Player 2 between: the sliders at 40
# degrees and power 93, then 98, and FIRE. The second Standard destroys
# Player 2, whom the blasts have thrown further away.
1 wait turn
0 mouse_move 603 825
0 mouse_down
1 mouse_up
2 mouse_move 605 865
2 mouse_down
3 mouse_up
4 mouse_move 1250 845
4 mouse_down
5 mouse_up
5 wait turn
0 key_down 70
1 key_up 70
1 wait turn
0 mouse_move 603 825
0 mouse_down
1 mouse_up
2 mouse_move 615 865
2 mouse_down
3 mouse_up
4 mouse_move 1250 845
4 mouse_down
5 mouse_up
# The game-over screen: Enter once it is accepted.
6 wait leave
0 key_down 13
1 key_up 13
EOF

"$GAME" --headless --start battle --seed 33 --fixed-dt 0.016 --input battle.txt --frames 4000 \
    > marks.txt 2>&1 || { cat marks.txt; fail "the game did not exit cleanly"; }
mark_frame() {
  sed -n "s/^\[Engine\] Mark $1 at frame \([0-9]*\)$/\1/p" marks.txt | head -n 1
}
turn=$(mark_frame turn)
over=$(mark_frame over)
leave=$(mark_frame leave)
menu=$(mark_frame state:menu)
[ -n "$turn" ] && [ -n "$over" ] && [ -n "$leave" ] && [ -n "$menu" ] || fail "marks missing: $turn $over $leave $menu"

"$GAME" --headless --start battle --seed 33 --fixed-dt 0.016 --input battle.txt --frames $((menu + 30)) \
    --screenshot "$turn:opening.png" --screenshot "$((turn + 28)):flight.png" \
    --screenshot "$((turn + 48)):explosion.png" --screenshot "$((over + 80)):gameover.png" \
    --screenshot "$((leave - 10)):gameover_countdown.png" --screenshot "$leave:gameover_prompt.png" \
    --screenshot "$((menu + 5)):menu.png" > console.txt 2>&1 ||
  { cat console.txt; fail "the game did not exit cleanly"; }
[ "$(grep -c '^\[Explode\]' console.txt)" = "$(grep -c '^\[Explode\]' marks.txt)" ] ||
  fail "the second run played another battle"

expect_line console.txt "[Singleplayer] World built with seed: 33"
for type in 1 2 3 4 5; do
  expect_line console.txt "[Explode] type: $type "
done
expect_line console.txt "[Game] Singleplayer winner: Player 1"
[ "$(grep -c 'Singleplayer winner' console.txt)" = 1 ] || fail "the winner was announced more than once"

for shot in opening flight explosion gameover gameover_countdown gameover_prompt menu; do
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
rgb gameover_countdown.png 670 792 730 800
countdown=$((R + G + B))
rgb gameover_prompt.png 670 792 730 800
[ $((R + G + B)) -gt $((countdown + 40)) ] || fail "the return prompt does not show after 5 s"

# Enter left the battle: the main menu's screens have no HUD.
rgb menu.png 1305 880 1315 888
[ "$R" -le 60 ] || fail "still in the battle after Enter: $R $G $B"

echo "ui_battle: a whole battle played, won by Player 1, screenshots checked"
