#!/usr/bin/env bash
# Main menu end to end: the start-up logo, START GAME into a battle with the
# --seed value, Esc back to the menu (no second logo), a second battle, and
# Esc on the buttons quitting through the normal shut-down.
set -eu
source "$(dirname "$0")/lib.sh"
make_run_dir

# At 0.016 s per frame the logo holds the menu for frames 0..125.
cat > input.txt <<'SCRIPT'
# the pointer onto START GAME (world -450, 150) and a click
130 mouse_move 350 300
135 mouse_down
136 mouse_up
# in the battle: Esc leaves
220 key_down 27
221 key_up 27
# back in the menu, the pointer still rests on START GAME: click again
240 mouse_down
241 mouse_up
300 key_down 27
301 key_up 27
# the menu again: the pointer leaves the buttons, Esc quits
310 mouse_move 1500 800
320 key_down 27
321 key_up 27
SCRIPT

"$GAME" --headless --fixed-dt 0.016 --frames 3000 --seed 1234 --input input.txt \
  --screenshot 30:logo.png --screenshot 100:logo_fading.png --screenshot 133:menu.png \
  --screenshot 200:battle.png --screenshot 230:menu_again.png --screenshot 2000:never.png \
  > console.txt 2>&1 || fail "exit code $?"

# Esc ended the run long before the frame limit.
[ ! -e never.png ] || fail "the game did not quit on Esc"
[ "$(grep -c '\[Menu\] Singleplayer start. Seed: 1234' console.txt)" = 2 ] || fail "expected two single-player starts"
expect_line console.txt "[Singleplayer] World built with seed: 1234"

# The logo: a black backdrop, the picture fading in its second second.
expect_colour logo.png 5 5 0 0 0
read -r r1 g1 b1 <<< "$("$PNGSTAT" logo.png 450 300 1150 600)"
read -r r2 g2 b2 <<< "$("$PNGSTAT" logo_fading.png 450 300 1150 600)"
[ $((r1 + g1 + b1)) -gt 0 ] || fail "no logo picture"
[ $((r2 + g2 + b2)) -lt $((r1 + g1 + b1)) ] || fail "the logo does not fade"

# The menu: dark blue background, START GAME highlighted in gold under the
# pointer, the other buttons grey; no logo on the second visit.
for shot in menu.png menu_again.png; do
  expect_colour "$shot" 5 5 0 0 26
  expect_colour "$shot" 190 280 255 230 77   # START GAME, highlighted
  expect_colour "$shot" 210 380 128 128 128  # MULTIPLAYER
done

# The battle ran: its HUD shows the MAIN MENU face (0.2, 0.2, 0.5) at world
# (690, -366).
expect_colour battle.png 1570 803 51 51 128
echo "ok"
