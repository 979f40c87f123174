# Shared helpers of the bench scripts that run the game (sourced).

# bench_run_dir BUILD_DIR: a scratch directory with a copy of the generated
# assets, made the working directory; it and the programs started with
# GAME_PID and XVFB_PID go when the script exits. It holds marks.txt, an
# input script whose one event never comes: with it the game logs the marks
# of the screens it enters ("[Engine] Mark state:menu at frame 0").
bench_run_dir() {
  RUN_DIR="$(mktemp -d)"
  GAME_PID=""
  XVFB_PID=""
  trap bench_cleanup EXIT
  cp -r "$1/Assets" "$RUN_DIR/Assets"
  rm -f "$RUN_DIR/Assets/Game_Settings.txt" "$RUN_DIR/Assets/Game_Opponent.txt"
  cd "$RUN_DIR"
  echo "1000000000 mouse_move 0 0" > marks.txt
  export SDL_AUDIODRIVER=dummy
}

bench_cleanup() {
  [ -n "$GAME_PID" ] && kill "$GAME_PID" 2> /dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2> /dev/null
  cd /
  rm -rf "$RUN_DIR"
}

# bench_x_server: a virtual X server (Xvfb) for the rest of the script; sets
# DISPLAY and SDL_VIDEODRIVER=x11.
bench_x_server() {
  exec 3> display.txt
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp > /dev/null 2>&1 &
  XVFB_PID=$!
  exec 3>&-
  for _ in $(seq 100); do [ -s display.txt ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n 1 display.txt)" SDL_VIDEODRIVER=x11
}

# bench_wait_mark MARK: waits until the game started as GAME_PID logs the
# mark; ends the script if the game ends first.
bench_wait_mark() {
  until grep -q "Mark $1 " game.log; do
    kill -0 "$GAME_PID" 2> /dev/null || { cat game.log; echo "the game ended early" >&2; exit 1; }
    sleep 0.005
  done
}

# bench_stop_game: ends the game started as GAME_PID.
bench_stop_game() {
  kill "$GAME_PID"
  wait "$GAME_PID" 2> /dev/null || true
  GAME_PID=""
}
