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
source "$(dirname "$0")/lib.sh"
bench_run_dir "$build"
bench_x_server

now() { date +%s%N; }

printf "%4s %16s %16s\n" run "window mapped s" "menu frame s"
: > results.txt
for run in $(seq "$runs"); do
  : > game.log
  start=$(now)
  "$build/kraterra" --input marks.txt > game.log 2>&1 &
  GAME_PID=$!
  mapped=""
  while [ -z "$mapped" ]; do
    id=$(xwininfo -root -children 2> /dev/null | awk '/"Kraterra"/ {print $1; exit}')
    if [ -n "$id" ] && xwininfo -id "$id" 2> /dev/null | grep -q "Map State: IsViewable"; then
      mapped=$(now)
    else
      kill -0 "$GAME_PID" 2> /dev/null || { cat game.log; echo "the game ended early" >&2; exit 1; }
      sleep 0.005
    fi
  done
  bench_wait_mark state:menu
  menu=$(now)
  bench_stop_game
  echo "$run $start $mapped $menu" | awk '{ printf "%4d %16.3f %16.3f\n", $1, ($3 - $2) / 1e9, ($4 - $2) / 1e9 }' \
    | tee -a results.txt
done
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.3f", v[int((NR + 1) / 2)] }'; }
printf "%4s %16s %16s\n" med "$(awk '{print $2}' results.txt | median)" "$(awk '{print $3}' results.txt | median)"
