#!/usr/bin/env bash
# Credits end to end: CREDITS from the menu shows "Assets/Credits.txt" with
# '#' lines as yellow headings, every line centred, and a hint how to leave;
# Esc goes back; without the file only the hint shows, the console says so
# and Esc still works.
set -eu
source "$(dirname "$0")/lib.sh"
make_run_dir

# A file of our own, so the layout is known: line i (from 0) ends on the
# window row 81 + 32.4 i, centred on the window.
printf '#HEADING ONE\r\nPLAIN WHITE LINE\n\n#\nWHITE AFTER THE EMPTY HEADING\n' > Assets/Credits.txt

# CREDITS is at window (350, 600).
cat > input.txt <<'SCRIPT'
130 mouse_move 350 600
132 mouse_down
133 mouse_up
150 key_down 27
151 key_up 27
160 mouse_move 1500 850
170 key_down 27
171 key_up 27
# the menu asks before quitting: Enter says yes
180 key_down 13
181 key_up 13
SCRIPT

run() {
  "$GAME" --headless --fixed-dt 0.016 --frames 3000 --input input.txt \
    --screenshot 140:credits.png --screenshot 155:menu.png --screenshot 2000:never.png \
    > console.txt 2>&1 || fail "exit code $?"
  [ ! -e never.png ] || fail "Esc did not leave the credits and quit from the menu"
  expect_colour menu.png 210 380 128 128 128
}

# channel_gap FILE X0 Y0 X1 Y1: average red minus average blue over the band.
channel_gap() {
  local r g b
  read -r r g b <<< "$("$PNGSTAT" "$1" "$2" "$3" "$4" "$5")"
  echo $((r - b))
}

run
expect_colour credits.png 5 5 0 0 26
expect_area credits.png 0 40 560 240 0 0 26          # nothing far left of the centre...
expect_area credits.png 1040 40 1599 240 0 0 26      # ...or far right of it
# Yellow heading: red well above blue. White text on dark blue: blue above red.
[ "$(channel_gap credits.png 700 62 900 80)" -gt 15 ] || fail "line 1 is not a yellow heading"
[ "$(channel_gap credits.png 700 100 900 112)" -lt -5 ] || fail "line 2 is not white"
expect_area credits.png 560 125 1040 150 0 0 26    # the empty line
expect_area credits.png 560 158 1040 180 0 0 26    # the lone '#'
[ "$(channel_gap credits.png 650 190 950 210)" -lt -5 ] || fail "line 5 is not white"
# The hint at the foot of the window, grey on dark blue.
! close_to "$("$PNGSTAT" credits.png 620 850 980 866)" "0 0 26" || fail "no hint how to leave"
cp credits.png credits_with_file.png

rm Assets/Credits.txt
rm -f credits.png menu.png
run
expect_line console.txt "Failed to open file"
expect_area credits.png 0 0 1599 820 0 0 26        # an empty screen above the hint
! close_to "$("$PNGSTAT" credits.png 620 850 980 866)" "0 0 26" || fail "no hint how to leave"
echo "ok"
