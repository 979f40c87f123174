#!/usr/bin/env bash
# Settings screen end to end: SETTINGS from the menu, a drag on the master
# slider, MUTE ALL, CLOSE writing "Assets/Game_Settings.txt", back to the
# menu, Esc and Enter quit. Then the same from the keyboard alone: arrows
# walk the rows, Left lowers a volume, Right and Enter flip a toggle, Esc
# closes and saves. Then the sliders of volumes outside 0..1 in the file.
set -eu
source "$(dirname "$0")/lib.sh"
make_run_dir

# Window pixels: the SETTINGS button (world -450, -250) is at (350, 700); the
# master slider row (world y 124) at y 326 spans x 670..1170; MUTE ALL
# (world 340, -25) is at (1140, 475); CLOSE (world 0, -350) at (800, 800).
cat > input.txt <<'SCRIPT'
130 mouse_move 350 700
132 mouse_down
133 mouse_up
# drag the master volume from 0 to one half
140 mouse_move 670 326
141 mouse_down
143 mouse_move 800 326
145 mouse_move 920 326
146 mouse_up
150 mouse_move 1140 475
151 mouse_down
152 mouse_up
# hover CLOSE for the screenshot, then click it
158 mouse_move 800 800
161 mouse_down
162 mouse_up
# in the menu: pointer away from the buttons, Esc quits
170 mouse_move 1500 850
175 key_down 27
176 key_up 27
# the menu asks before quitting: Enter says yes
185 key_down 13
186 key_up 13
SCRIPT

"$GAME" --headless --fixed-dt 0.016 --frames 3000 --input input.txt \
  --screenshot 139:settings_before.png --screenshot 160:settings.png --screenshot 168:menu.png \
  --screenshot 2000:never.png > console.txt 2>&1 || fail "exit code $?"
[ ! -e never.png ] || fail "the game did not quit on Esc"

[ -f Assets/Game_Settings.txt ] || fail "CLOSE did not write Assets/Game_Settings.txt"
expected='mastervolume 0.5
musicvolume 0.5
sfxvolume 0.5
fullscreen 0
muteall 1'
[ "$(cat Assets/Game_Settings.txt)" = "$expected" ] || { cat Assets/Game_Settings.txt; fail "unexpected settings file"; }

# Master slider before the drag: all 20 segments lit (value 1). After: the
# first 10 lit (1, 1, 0.2), the rest grey (0.25); SFX at 0.5 the same.
expect_colour settings_before.png 1160 326 255 255 51
for y in 326 376; do
  expect_colour settings.png 681 "$y" 255 255 51
  expect_colour settings.png 907 "$y" 255 255 51
  expect_colour settings.png 933 "$y" 64 64 64
  expect_colour settings.png 1160 "$y" 64 64 64
done
expect_colour settings.png 5 5 0 0 26
# CLOSE returned to the menu.
expect_colour menu.png 210 380 128 128 128

# The keyboard alone, from the defaults: in the menu (nothing highlighted
# once the pointer is away from the buttons) Down five times reaches SETTINGS; on the screen Down enters the master
# row, Left four times takes it to 80 %, Down three times reaches MUTE ALL,
# Right switches it on, Down to FULLSCREEN, Enter on and Enter off again,
# Esc closes.
rm Assets/Game_Settings.txt
{
  echo "130 mouse_move 1500 850"
  for f in 140 142 144 146 148; do echo "$f key_down 40"; echo "$((f + 1)) key_up 40"; done
  echo "150 key_down 13"; echo "151 key_up 13"
  echo "151 wait state:settings"
  echo "5 key_down 40"; echo "6 key_up 40"
  for f in 8 10 12 14; do echo "$f key_down 37"; echo "$((f + 1)) key_up 37"; done
  for f in 16 18 20; do echo "$f key_down 40"; echo "$((f + 1)) key_up 40"; done
  echo "22 key_down 39"; echo "23 key_up 39"
  echo "24 key_down 40"; echo "25 key_up 40"
  echo "26 key_down 13"; echo "27 key_up 13"
  echo "28 key_down 13"; echo "29 key_up 13"
  echo "40 key_down 27"; echo "41 key_up 27"
  echo "41 wait state:menu"
  echo "10 key_down 27"; echo "11 key_up 27"
  echo "20 key_down 13"; echo "21 key_up 13"
} > keys.txt
"$GAME" --headless --fixed-dt 0.016 --frames 3000 --input keys.txt --screenshot 2999:never.png \
  > console_keys.txt 2>&1 || fail "exit code $?"
[ ! -e never.png ] || fail "the keyboard run did not end"
opened=$(sed -n 's/^\[Engine\] Mark state:settings at frame \([0-9]*\)$/\1/p' console_keys.txt)
[ -n "$opened" ] || fail "SETTINGS was not opened from the keyboard"
expected='mastervolume 0.8
musicvolume 0.5
sfxvolume 0.5
fullscreen 0
muteall 1'
[ "$(cat Assets/Game_Settings.txt)" = "$expected" ] || { cat Assets/Game_Settings.txt; fail "keyboard settings file"; }
# The same run again for a look: the master slider at 16 of 20 segments and
# the marker (">" in gold) on the MUTE ALL row, left of its label.
rm Assets/Game_Settings.txt
"$GAME" --headless --fixed-dt 0.016 --frames $((opened + 30)) --input keys.txt \
  --screenshot $((opened + 24)):keys.png > console_keys2.txt 2>&1 || fail "exit code $?"
expect_colour keys.png 1059 326 255 255 51
expect_colour keys.png 1084 326 64 64 64
read -r r g b <<< "$("$PNGSTAT" keys.png 360 472 368 480)"
[ "$r" -gt $((b + 20)) ] || fail "no marker on the MUTE ALL row: $r $g $b"

# Volumes outside 0..1 in the file are used as the audio clamps them, and the
# sliders show that: 1.5 and 1e30 all 20 segments lit, -3 none.
printf 'mastervolume 1.5\nsfxvolume 1e30\nmusicvolume -3\n' > Assets/Game_Settings.txt
"$GAME" --headless --fixed-dt 0.016 --frames 5 --start settings --screenshot 3:out_of_range.png \
  > console2.txt 2>&1 || fail "exit code $?"
for x in 681 1160; do
  expect_colour out_of_range.png "$x" 326 255 255 51   # master
  expect_colour out_of_range.png "$x" 376 255 255 51   # sfx
  expect_colour out_of_range.png "$x" 426 64 64 64     # music
done
echo "ok"
