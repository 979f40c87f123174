#!/usr/bin/env bash
# The name box and the lobby's search screen end to end: a name typed fast with
# Shift, MULTIPLAYER joining any room under that name, the search screen with
# the lobby picture, CANCEL back to the buttons, Esc quits. No relay server
# needs to answer: the search simply waits. Then a search against an address
# where nothing answers ends with "Cannot reach the server at HOST:PORT",
# shown below the name box where it covers nothing and kept until a key; the
# typed name is remembered for the next run.
set -eu
source "$(dirname "$0")/lib.sh"
make_run_dir

# Name box at window (1080, 400); MULTIPLAYER at (350, 400); CANCEL at (150, 840).
# The name is typed fast: a key every 5 ms, so three whole key strokes fall
# in one frame, and a Shift pressed and let go within the frame around its
# letter.
cat > input.txt <<'SCRIPT'
130 mouse_move 1080 400
131 mouse_down
132 mouse_up
# six Backspaces erase "Player"
133 key_down 8
133 key_up 8
133 key_down 8
133 key_up 8
133 key_down 8
133 key_up 8
134 key_down 8
134 key_up 8
134 key_down 8
134 key_up 8
134 key_down 8
134 key_up 8
# Shift+A, C, E
145 key_down 160
145 key_down 65
145 key_up 65
145 key_up 160
145 key_down 67
145 key_up 67
145 key_down 69
145 key_up 69
# Shift+7, then a hyphen, which the name box does not accept
146 key_down 160
146 key_down 55
146 key_up 55
146 key_up 160
146 key_down 189
146 key_up 189
160 key_down 13
161 key_up 13
170 mouse_move 350 400
172 mouse_down
173 mouse_up
200 mouse_move 150 840
202 mouse_down
203 mouse_up
210 mouse_move 1500 850
220 key_down 27
221 key_up 27
# the menu asks before quitting: Enter says yes
230 key_down 13
231 key_up 13
SCRIPT

"$GAME" --headless --fixed-dt 0.016 --frames 3000 --input input.txt \
  --screenshot 158:name.png --screenshot 190:search.png --screenshot 208:menu.png \
  --screenshot 2000:never.png > console.txt 2>&1 || fail "exit code $?"
[ ! -e never.png ] || fail "the game did not quit on Esc"

# Shift+A, C, E, Shift+7, each kept; the hyphen is not accepted.
expect_line console.txt "[Menu] Multiplayer with name: Ace&"
expect_line console.txt "[Network] Attempting to Join: ANY as Ace&"
# While typing, the name box frame is gold; on the search screen the buttons
# are gone and the lobby picture sits at the centre.
expect_colour name.png 1081 374 255 230 77
expect_colour search.png 210 380 0 0 26
expect_colour search.png 5 5 0 0 26
! close_to "$("$PNGSTAT" search.png 660 320 940 500)" "0 0 26" || fail "no lobby picture at the centre"
# CANCEL returned to the buttons.
expect_colour menu.png 210 380 128 128 128
# The name typed above was written beside the settings.
grep -qx 'online Ace&' Assets/Game_Players.txt || fail "the online name was not kept: $(cat Assets/Game_Players.txt)"

# --- nothing answers --------------------------------------------------------
# A loopback address of its own where no relay listens. MULTIPLAYER at once
# (the remembered name is used); the search gives up after 7 s of silence.
ADDR="127.$((RANDOM % 200 + 20)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1))"
cat > unreachable.txt <<'SCRIPT'
130 mouse_move 350 400
132 mouse_down
133 mouse_up
133 wait lobby:notice
# the two-second freeze, then the buttons with the notice; the pointer moves
# away (no answer), later a key takes the notice away
200 mouse_move 1500 850
300 key_down 88
301 key_up 88
310 key_down 27
311 key_up 27
320 key_down 13
321 key_up 13
SCRIPT
# The relay's silence is measured on the clock, so the frames of the notice
# vary from run to run: the script waits for its mark.
KRATERRA_SERVER="$ADDR:7799" "$GAME" --headless --fixed-dt 0.016 --frames 1000000 --input unreachable.txt \
  --screenshot 999999:never.png > unreachable_console.txt 2>&1 || fail "exit code $?"
[ ! -e never.png ] || fail "the unreachable run did not end"
expect_line unreachable_console.txt "[Menu] Multiplayer with name: Ace&"
expect_line unreachable_console.txt "[Menu] Notice: Cannot reach the server at $ADDR:7799"
! grep -q "Connection to server lost" unreachable_console.txt || fail "an unreached relay was reported as lost"
# Kept through the freeze and the pointer's move, until the key 300 frames on.
notice=$(sed -n 's/^\[Engine\] Mark lobby:notice at frame \([0-9]*\)$/\1/p' unreachable_console.txt)
cleared=$(sed -n 's/^\[Engine\] Mark notice:cleared at frame \([0-9]*\)$/\1/p' unreachable_console.txt)
[ -n "$notice" ] && [ -n "$cleared" ] || fail "notice $notice, cleared $cleared"
[ "$cleared" = $((notice + 301)) ] || fail "the notice went at frame $cleared, not with the key at $((notice + 301))"
echo "ok"
