#!/usr/bin/env bash
# Seconds from exec to the game's window being mapped on a virtual X server
# (Xvfb), found by polling the server's window tree; and to the menu's first
# frame ("[Engine] Mark state:menu" on the console). Prints each run and the
# median of RUNS runs (default 7). The poll looks every 5 ms or so, so the
# first figure may be that much late.
#   bench/startup.sh [BUILD_DIR]     (default build/)
set -euo pipefail
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
runs="${RUNS:-7}"
run_dir="$(mktemp -d)"
game_pid=""
xvfb_pid=""
cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2> /dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null
  rm -rf "$run_dir"
}
trap cleanup EXIT
cp -r "$build/Assets" "$run_dir/Assets"
rm -f "$run_dir/Assets/Game_Settings.txt" "$run_dir/Assets/Game_Opponent.txt"
cd "$run_dir"

exec 3> display.txt
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp > /dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s display.txt ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 display.txt)" SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
# A script makes the game log the marks of the screens it enters; its one
# event never comes.
echo "1000000000 mouse_move 0 0" > marks.txt

now() { date +%s%N; }

printf "%4s %16s %16s\n" run "window mapped s" "menu frame s"
: > results.txt
for run in $(seq "$runs"); do
  : > game.log
  start=$(now)
  "$build/kraterra" --input marks.txt > game.log 2>&1 &
  game_pid=$!
  mapped=""
  while [ -z "$mapped" ]; do
    id=$(xwininfo -root -children 2> /dev/null | awk '/"Kraterra"/ {print $1; exit}')
    if [ -n "$id" ] && xwininfo -id "$id" 2> /dev/null | grep -q "Map State: IsViewable"; then
      mapped=$(now)
    else
      kill -0 "$game_pid" 2> /dev/null || { cat game.log; echo "the game ended early" >&2; exit 1; }
      sleep 0.005
    fi
  done
  until grep -q "Mark state:menu" game.log; do
    kill -0 "$game_pid" 2> /dev/null || { cat game.log; echo "the game ended early" >&2; exit 1; }
    sleep 0.005
  done
  menu=$(now)
  kill "$game_pid"
  wait "$game_pid" 2> /dev/null || true
  game_pid=""
  echo "$run $start $mapped $menu" | awk '{ printf "%4d %16.3f %16.3f\n", $1, ($3 - $2) / 1e9, ($4 - $2) / 1e9 }' \
    | tee -a results.txt
done
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.3f", v[int((NR + 1) / 2)] }'; }
printf "%4s %16s %16s\n" med "$(awk '{print $2}' results.txt | median)" "$(awk '{print $3}' results.txt | median)"
