#!/usr/bin/env bash
# The game's own memory per screen: the anonymous memory of its process (heap,
# thread stacks and other mappings backed by no file, from /proc/PID/smaps),
# leaving out the copy-on-write pages of shared libraries, which are printed
# apart. Sampled every 0.2 s for SECONDS after the screen is entered; prints
# the median and the peak in MB. The battle is two hard computers playing.
# By default the game runs in a window of a virtual X server (the GL driver's
# buffers are those of a real window); --headless uses the offscreen driver.
#   bench/memory.sh [--headless] [BUILD_DIR]     (default build/)
#   SECONDS_PER_SCREEN=15 STATES="menu battle" bench/memory.sh
set -euo pipefail
headless=0
if [ "${1:-}" = "--headless" ]; then
  headless=1
  shift
fi
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
seconds="${SECONDS_PER_SCREEN:-15}"
source "$(dirname "$0")/lib.sh"
bench_run_dir "$build"
mode=(--headless)
if [ "$headless" = 0 ]; then
  bench_x_server
  mode=()
fi

# "own libraries" in kB: Anonymous pages of mappings with no file behind them,
# and of mappings of files (shared libraries' written data).
anonymous_kb() {
  awk '/^[0-9a-f]+-[0-9a-f]+ / { file = (NF >= 6 && $6 ~ /^\//); next }
       /^Anonymous:/ { if (file) libs += $2; else own += $2 }
       END { print own + 0, libs + 0 }' "/proc/$1/smaps"
}

# measure STATE ARGS...: prints "median peak libraries" in MB.
measure() {
  local state=$1
  shift
  : > game.log
  "$build/kraterra" "${mode[@]}" --input marks.txt --start "$state" "$@" > game.log 2>&1 &
  GAME_PID=$!
  bench_wait_mark "state:$state"
  : > samples.txt
  local end=$((SECONDS + seconds))
  while [ "$SECONDS" -lt "$end" ]; do
    anonymous_kb "$GAME_PID" >> samples.txt
    sleep 0.2
  done
  bench_stop_game
  sort -n samples.txt | awk '{ own[NR] = $1; libs = $2; if ($1 > peak) peak = $1 }
    END { printf "%.1f %.1f %.1f\n", own[int((NR + 1) / 2)] / 1024, peak / 1024, libs / 1024 }'
}

printf "%-8s %10s %10s %16s\n" screen "median MB" "peak MB" "libraries' MB"
for state in ${STATES:-menu battle}; do
  args=()
  [ "$state" = battle ] && args=(--seed 5 --cpu hard --cpu1 hard)
  measure "$state" "${args[@]}" | awk -v s="$state" '{ printf "%-8s %10.1f %10.1f %16.1f\n", s, $1, $2, $3 }'
done
