#!/usr/bin/env bash
# The game in a real X window (a virtual X server) with the software
# renderer: after pointer moves that redraw parts of the menu, the window
# shows exactly the picture the game drew, so presenting only the redrawn
# regions leaves nothing stale on screen.
set -eu
source "$(dirname "$0")/lib.sh"
make_run_dir

start_x_server

# capture_window SHOT WINDOW CONSOLE ARGS...: runs the game in the window
# with ARGS until it has saved SHOT, captures the window into WINDOW (the
# picture no longer changes by then), and ends the game with SIGTERM, which
# must go through the normal shut-down.
capture_window() {
  local shot=$1 window=$2 console=$3
  shift 3
  "$GAME" "$@" > "$console" 2>&1 &
  local pid=$!
  for _ in $(seq 1200); do
    [ -s "$shot" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if ! kill -0 "$pid" 2>/dev/null || [ ! -s "$shot" ]; then
    wait "$pid" || true
    tail -n 20 "$console"
    fail "the windowed game ended or saved no $shot"
  fi
  xwd -silent -name Kraterra -out "$window" || fail "cannot capture the window"
  kill -TERM "$pid"
  local status=0
  wait "$pid" || status=$?
  [ "$status" = 0 ] || { tail -n 20 "$console"; fail "the game exited with $status"; }
}

# The logo holds the menu for two seconds (about 125 frames at the cap);
# then the pointer crosses the buttons and leaves them.
cat > input.txt <<'SCRIPT'
140 mouse_move 350 300
150 mouse_move 350 420
160 mouse_move 350 540
170 mouse_move 1500 800
180 mouse_move 350 420
190 mouse_move 350 300
200 mouse_move 1500 800
SCRIPT

capture_window drawn.png window.xwd console.txt --frames 6000 --input input.txt --screenshot 300:drawn.png

expect_line console.txt "[Engine] Presenting only the redrawn parts of each frame"
[ "$("$PNGSTAT" window.xwd | cut -d' ' -f1-2)" = "1600 900" ] || fail "window size: $("$PNGSTAT" window.xwd)"
differ="$("$PNGSTAT" --diff drawn.png window.xwd)"
[ "$differ" = 0 ] || fail "$differ pixels of the window differ from the picture drawn"
echo "window matches the drawn picture"

# Full screen on an X server without a window manager: the request is not
# granted and the window keeps its size. The game keeps drawing for the
# window it really has, and the redrawn regions it copies there (the
# pointer moves over the settings) leave the window equal to its picture.
cat > fullscreen.txt <<'SCRIPT'
30 mouse_move 1135 598
35 mouse_down
36 mouse_up
60 mouse_move 800 710
90 mouse_move 800 800
120 mouse_move 400 300
SCRIPT
capture_window fullscreen.png fullscreen_window.xwd fullscreen_console.txt \
  --frames 6000 --start settings --input fullscreen.txt --screenshot 200:fullscreen.png
! grep -q "X Error" fullscreen_console.txt || fail "an X error reached the console"
# FULLSCREEN reads "[ ON ]" in green (it was a red "[ OFF ]").
read -r red green _ <<< "$("$PNGSTAT" fullscreen.png 1085 588 1190 608)"
[ "$green" -gt $((red + 15)) ] || fail "full screen was not switched on (label colour $red $green)"
differ="$("$PNGSTAT" --diff fullscreen.png fullscreen_window.xwd)"
[ "$differ" = 0 ] || fail "$differ pixels of the window differ from the picture drawn after going full screen"
echo "full screen asked for, and the window still shows the picture drawn"

# Frame by frame through the engine: after regions put into the window (a
# few, many, overlapping, at the edges), a frame redrawn in full and copied,
# and unchanged frames, every pixel of the window equals the picture drawn.
"$KRATERRA_BUILD/tests/present_check" > present.txt 2>&1 || { cat present.txt; fail "the window and the picture drawn differ"; }
expect_line present.txt "window matched every frame"
echo "the window matched the picture drawn after each way of presenting"
