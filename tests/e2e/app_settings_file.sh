#!/usr/bin/env bash
# The player's settings file against the real program: a battle begun with
# --start keeps the saved settings and plays with them; a save killed in the
# middle leaves the previous file whole; a huge file is read only as far as
# settings can reach; named pipes in place of the player's files are not
# read, so they cannot hold the start.
set -eu
source "$(dirname "$0")/lib.sh"
make_run_dir
SETTINGS=Assets/Game_Settings.txt

# --- --start battle keeps the file and plays with it ------------------------
# The HUD's SETTING button (world 690, -414) opens the overlay, whose MUTE ALL
# toggle (text from window x 1080 on, rows 468..486) must read ON: green.
printf 'mastervolume 0.7\nmuteall 1\n' > "$SETTINGS"
cat > settings_button.txt <<'SCRIPT'
3 mouse_move 1490 864
4 mouse_down
5 mouse_up
SCRIPT
before=$(date +%s)
"$GAME" --headless --fixed-dt 0.016 --frames 10 --start battle --input settings_button.txt \
  --screenshot 8:overlay.png > console.txt 2>&1 || fail "exit code $?"
after=$(date +%s)
expected='mastervolume 0.7
musicvolume 0.5
sfxvolume 0.5
fullscreen 0
muteall 1'
[ "$(cat "$SETTINGS")" = "$expected" ] || { cat "$SETTINGS"; fail "the battle did not keep the settings"; }
expect_colour overlay.png 1087 476 76 255 76   # the "[" of "[ O N ]" in green ("[ OFF ]" is red)

# Without --seed the battle's seed is the first draw of the shared generator
# seeded with the clock, as START GAME makes it: one of the seconds of the run.
seed=$(sed -n 's/^\[Singleplayer\] World built with seed: //p' console.txt)
[ -n "$seed" ] || fail "no world was built"
seed_ok=""
for ((t = before; t <= after; ++t)); do
  state=$(( (t * 1103515245 + 12345) & 0xFFFFFFFF ))
  [ "$seed" = $(( (state >> 16) & 32767 )) ] && seed_ok=yes
done
[ -n "$seed_ok" ] || fail "seed $seed is not drawn from the clock ($before..$after)"

# --- a save killed in the middle leaves the old file whole -------------------
# With a file size limit of 0 the first byte written to a file kills the
# program (SIGXFSZ): here the battle's save of the settings as it ends. The
# console goes to a pipe and no shader cache is written, so nothing else
# writes a file.
printf 'mastervolume 0.25\nmusicvolume 0.75\nsfxvolume 1\nfullscreen 0\nmuteall 1\n' > "$SETTINGS"
cp "$SETTINGS" old_settings.txt
set +e
(ulimit -f 0 && MESA_SHADER_CACHE_DISABLE=true exec "$GAME" --headless --fixed-dt 0.016 --frames 5 \
  --start battle) 2>&1 | cat > killed_console.txt
status=${PIPESTATUS[0]}
set -e
[ "$status" = $((128 + $(kill -l XFSZ))) ] || { cat killed_console.txt; fail "the save was not killed (exit $status)"; }
expect_line killed_console.txt "[Singleplayer] World built with seed:"
cmp -s old_settings.txt "$SETTINGS" || { cat "$SETTINGS"; fail "the killed save damaged the settings file"; }
# The next run reads the old settings and saves them whole.
"$GAME" --headless --fixed-dt 0.016 --frames 5 --start battle > console3.txt 2>&1 || fail "exit code $?"
[ "$(cat "$SETTINGS")" = "$(cat old_settings.txt)" ] || { cat "$SETTINGS"; fail "unexpected settings after the killed save"; }

# --- a huge file: only its beginning is read ---------------------------------
# A value after the first 64 KiB is ignored, so the master volume stays 0.25
# (five of the twenty segments lit), whatever the file holds further on.
{
  printf 'mastervolume 0.25\n'
  head -c 2000000 /dev/zero | tr '\0' ' '
  printf '\nmastervolume 0.9\n'
} > "$SETTINGS"
"$GAME" --headless --fixed-dt 0.016 --frames 5 --start settings --screenshot 3:huge.png \
  > console4.txt 2>&1 || fail "exit code $?"
expect_line console4.txt "only its beginning is read"
expect_colour huge.png 681 326 255 255 51    # segment 1 lit
expect_colour huge.png 780 326 255 255 51    # segment 5 lit
expect_colour huge.png 806 326 64 64 64      # segment 6 dark

# --- named pipes in place of the player's files ------------------------------
# Nothing writes to them: a blocking open or read would wait forever. The
# game starts with the defaults, plays the menu and ends on its frame limit;
# the pipes are still pipes afterwards (a save replaces the file by rename).
rm -f "$SETTINGS" Assets/Game_Opponent.txt Assets/Game_Players.txt Assets/Game_Record.txt
for name in Game_Settings Game_Opponent Game_Players Game_Record; do
  mkfifo "Assets/$name.txt"
done
"$GAME" --headless --fixed-dt 0.016 --frames 150 --screenshot 140:fifo_menu.png > console5.txt 2>&1 &
fifo_game=$!
wait_for_exit "$fifo_game" 120 || fail "the game hung on the named pipes"
[ "$EXIT_STATUS" = 0 ] || fail "exit code $EXIT_STATUS"
expect_line console5.txt "Game_Settings.txt is not a regular file; it is not read"
expect_line console5.txt "Game_Players.txt is not a regular file; it is not read"
expect_colour fifo_menu.png 210 380 128 128 128  # the menu's buttons
rm -f Assets/Game_*.txt

echo "ok"
