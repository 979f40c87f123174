#!/usr/bin/env bash
# The computer opponent end to end: an unknown level is refused; on the NEW
# GAME screen player 2's side is stepped by clicks and by Left/Right,
# remembered in its own file and used by START; the computer plays its turn
# after the person's (the FIRE face turns into its name), within ten seconds;
# two computer-against-computer runs of one seed print the same console.
set -eu
source "$(dirname "$0")/lib.sh"
make_run_dir

# An unknown level ends the start with exit status 2 and names the levels.
status=0
"$GAME" --headless --frames 1 --cpu medium > bad.txt 2>&1 || status=$?
[ "$status" = 2 ] || fail "--cpu medium: exit status $status, want 2"
expect_line bad.txt "--cpu needs one of: easy, normal, hard"

# START GAME at window pixel (350, 300) opens the NEW GAME screen; there
# player 2's side selector is at world (150, 140), window pixel (950, 310),
# and START at (500, 810). At 0.016 s per frame the logo holds the menu for
# frames 0..125.
cat > menu.txt <<'SCRIPT'
130 mouse_move 350 300
131 mouse_down
132 mouse_up
132 wait state:newgame
# three clicks on player 2's side: easy, normal, hard
5 mouse_move 950 310
6 mouse_down
7 mouse_up
10 mouse_down
11 mouse_up
20 mouse_down
21 mouse_up
# the click selected player 2's row: Left steps back to normal, Right forward to hard
30 key_down 37
31 key_up 37
40 key_down 39
41 key_up 39
# START
50 mouse_move 500 810
51 mouse_down
52 mouse_up
# the person's turn: a tap of F, a weak shot; then the computer's turn
52 wait state:battle
0 wait turn
0 key_down 70
1 key_up 70
# the computer's turn raises no mark: the next is the person's turn again
1 wait turn
0 key_down 27
1 key_up 27
# back in the menu, Esc asks and Enter quits
1 wait state:menu
1 key_down 27
2 key_up 27
3 key_down 13
4 key_up 13
SCRIPT

"$GAME" --headless --fixed-dt 0.016 --frames 3000 --seed 77 --input menu.txt \
  --screenshot 2999:never.png > console.txt 2>&1 || fail "exit code $?"
[ ! -e never.png ] || fail "the script did not run to its end"

# Every step printed in order, the last one remembered in its own file.
grep '^\[NewGame\] Player 2:' console.txt > steps.txt
printf '%s\n' "[NewGame] Player 2: CPU: EASY" "[NewGame] Player 2: CPU: NORMAL" "[NewGame] Player 2: CPU: HARD" \
  "[NewGame] Player 2: CPU: NORMAL" "[NewGame] Player 2: CPU: HARD" > want.txt
diff want.txt steps.txt || fail "the selector's steps"
expect_line console.txt "[NewGame] Player 1 (player) vs CPU (HARD) (hard), 1 ROUND, landscape 77"
[ "$(cat Assets/Game_Opponent.txt)" = "opponent hard" ] || fail "choice file: $(cat Assets/Game_Opponent.txt)"
[ ! -e Assets/Game_Settings.txt ] || grep -q '^mastervolume' Assets/Game_Settings.txt || fail "settings file changed shape"

# A later run starts the screen with the remembered side.
cat > again.txt <<'SCRIPT'
130 mouse_move 350 300
131 mouse_down
132 mouse_up
132 wait state:newgame
5 key_down 13
6 key_up 13
6 wait state:battle
1 key_down 27
2 key_up 27
SCRIPT
"$GAME" --headless --fixed-dt 0.016 --frames 600 --seed 78 --input again.txt > again_console.txt 2>&1 ||
  fail "exit code $?"
expect_line again_console.txt "vs CPU (HARD) (hard), 1 ROUND, landscape 78"

# The battle START GAME began has the hard computer as player 2: it fires
# after the person's shot, within ten seconds of its turn.
expect_line console.txt "[Menu] Singleplayer start. Seed: 77"
expect_line console.txt "[Cpu] Player 2 (hard) fires"
! grep -q '^\[Cpu\] Player 1' console.txt || fail "the person's tank was played by the computer"
awk '/^\[Cpu\]/ { t = $(NF - 4); if (t + 0 > 10) bad = 1 } END { exit bad }' console.txt ||
  fail "a computer turn went past ten seconds"

# The computer's turn on screen. The run repeats frame for frame with the
# same seed and script, so the frames of its marks place the screenshots: the
# person's turn begins at the first "turn" mark, the computer's turn lies
# between the person's shot and the second. Its FIRE face is dark with the
# computer's name; the person's is red.
turns=($(sed -n 's/^\[Engine\] Mark turn at frame \([0-9]*\)$/\1/p' console.txt))
[ "${#turns[@]}" -ge 2 ] || fail "the person's turn did not come back"
middle=$(((turns[0] + turns[1]) / 2))
"$GAME" --headless --fixed-dt 0.016 --frames $((middle + 1)) --seed 77 --input menu.txt \
  --screenshot "${turns[0]}:person_turn.png" --screenshot "$middle:computer_turn.png" > console2.txt 2>&1 ||
  fail "exit code $?"
expect_colour computer_turn.png 1185 810 56 56 71
read -r r g b <<< "$(png_pixel person_turn.png 1185 810)"
[ "$r" -gt 100 ] && [ "$g" -lt 20 ] && [ "$b" -lt 20 ] || fail "the person's FIRE face: $r $g $b"

# Computer against computer: the same seed twice gives the same console.
"$GAME" --headless --fixed-dt 0.016 --frames 1500 --start battle --seed 6 --cpu hard --cpu1 normal > cc1.txt 2>&1 &
first=$!
"$GAME" --headless --fixed-dt 0.016 --frames 1500 --start battle --seed 6 --cpu hard --cpu1 normal > cc2.txt 2>&1 ||
  fail "exit code $?"
wait "$first" || fail "exit code $?"
[ "$(grep -c '^\[Cpu\]' cc1.txt)" -ge 2 ] || fail "the computers did not play"
expect_line cc1.txt "[Cpu] Player 1 (normal) fires"
diff cc1.txt cc2.txt > /dev/null || fail "one seed gave two battles"
echo "ok"
