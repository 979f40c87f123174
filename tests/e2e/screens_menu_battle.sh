#!/usr/bin/env bash
# Main menu end to end: the start-up logo, START GAME to the NEW GAME screen
# and from its START into a battle with the --seed value, Esc back to the
# menu (no second logo), a second battle, and Esc on the buttons asking
# before quitting: No keeps the menu, Yes quits through the normal shut-down.
set -eu
source "$(dirname "$0")/lib.sh"
make_run_dir

# At 0.016 s per frame the logo holds the menu for frames 0..125. The NEW
# GAME screen opens with START highlighted, so Enter starts the battle.
cat > input.txt <<'SCRIPT'
# the pointer onto START GAME (world -450, 150) and a click
130 mouse_move 350 300
135 mouse_down
136 mouse_up
136 wait state:newgame
5 key_down 13
6 key_up 13
6 wait state:battle
# in the battle: Esc leaves
60 key_down 27
61 key_up 27
61 wait state:menu
# back in the menu, the pointer still rests on START GAME: click again
10 mouse_down
11 mouse_up
11 wait state:newgame
5 key_down 13
6 key_up 13
6 wait state:battle
60 key_down 27
61 key_up 27
61 wait state:menu
# the menu again: the pointer leaves the buttons; Esc asks, Esc answers no
10 mouse_move 1500 800
20 key_down 27
21 key_up 27
30 key_down 27
31 key_up 27
# Esc asks again, Enter answers yes
40 key_down 27
41 key_up 27
50 key_down 13
51 key_up 13
SCRIPT

"$GAME" --headless --fixed-dt 0.016 --frames 3000 --seed 1234 --input input.txt \
  --screenshot 30:logo.png --screenshot 100:logo_fading.png --screenshot 133:menu.png \
  --screenshot 2000:never.png > console.txt 2>&1 || fail "exit code $?"

# Yes ended the run long before the frame limit; No did not.
[ ! -e never.png ] || fail "the game did not quit on Esc and Enter"
[ "$(grep -c '\[Menu\] Singleplayer start. Seed: 1234' console.txt)" = 2 ] || fail "expected two single-player starts"
expect_line console.txt "[Singleplayer] World built with seed: 1234"
expect_line console.txt "[Menu] Quit confirmed."
[ "$(grep -c '\[Menu\] Quit confirmed.' console.txt)" = 1 ] || fail "quit more than once"

# The frames of the marks place the screenshots of a second run.
marks=($(sed -n 's/^\[Engine\] Mark state:\([a-z]*\) at frame \([0-9]*\)$/\1:\2/p' console.txt))
[ "${#marks[@]}" -ge 6 ] || fail "missing state marks: ${marks[*]}"
newgame_frame=${marks[1]#newgame:}
battle_frame=${marks[2]#battle:}
menu_frame=${marks[3]#menu:}
last_menu=${marks[6]#menu:}
"$GAME" --headless --fixed-dt 0.016 --frames $((last_menu + 60)) --seed 1234 --input input.txt \
  --screenshot $((newgame_frame + 2)):newgame.png --screenshot $((battle_frame + 50)):battle.png \
  --screenshot $((menu_frame + 5)):menu_again.png --screenshot $((last_menu + 25)):asking.png \
  --screenshot $((last_menu + 35)):answered_no.png --screenshot $((last_menu + 45)):asking_again.png \
  > console2.txt 2>&1 || fail "exit code $?"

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

# The NEW GAME screen: START highlighted in gold at world (-300, -360), BACK grey.
expect_colour newgame.png 5 5 0 0 26
expect_colour newgame.png 360 800 255 230 77
expect_colour newgame.png 810 800 153 153 153

# The battle ran: its HUD shows the MAIN MENU face (0.2, 0.2, 0.5) at world
# (690, -366).
expect_colour battle.png 1570 803 51 51 128

# The question dims the menu and shows its gold-framed panel; No took it away.
expect_colour asking.png 800 338 255 230 77           # the panel's top frame
! close_to "$(png_pixel asking.png 210 380)" "128 128 128" || fail "the menu is not dimmed under the question"
expect_colour answered_no.png 210 380 128 128 128
expect_colour answered_no.png 800 338 0 0 26
expect_colour asking_again.png 800 338 255 230 77
echo "ok"
