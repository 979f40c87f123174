#!/usr/bin/env bash
# CPU share of the game at its 60 frames-per-second cap, per screen: user +
# system seconds over wall seconds of a long run minus those of a short one,
# so the start-up (loading, the GL driver compiling its shaders) cancels out.
# Headless by default (the same drawing path, no window); with --window the
# game runs in a window of a virtual X server and the X server's share is
# printed too. The battle-cpu row is a battle of two hard computers, beside
# the idle hot-seat battle and battle-shots, a hot seat firing as often.
# Beside the CPU shares, per screen: the frames drawn in full per 1,200
# frames, and with --window the X round trips per frame (counted by the
# preloaded bench/preload/x_round_trips.cpp), both again as the long run
# minus the short one.
# With --peer (implies --window) the side-by-side run against the peer game
# follows: shared/bench/side_by_side.py beside the checkout, which needs
# "apt-get install warmux xdotool" (ROUNDS pairs, default 3).
#   bench/cpu_share.sh [--window] [--peer] [BUILD_DIR]     (default build/)
# STATES="menu battle" limits the rows. Pinning gives steadier figures on a
# shared machine: taskset -c 4,5 bench/cpu_share.sh --window
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
window=0
peer=0
while [ "${1:-}" = "--window" ] || [ "${1:-}" = "--peer" ]; do
  [ "$1" = "--peer" ] && peer=1
  window=1
  shift
done
build="$(cd "${1:-$here/../build}" && pwd)"
run_dir="$(mktemp -d)"
trap 'rm -rf "$run_dir"; [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null' EXIT
cp -r "$build/Assets" "$run_dir/Assets"
rm -f "$run_dir/Assets/Game_Settings.txt" "$run_dir/Assets/Game_Opponent.txt"
cd "$run_dir"
export KRATERRA_FRAME_STATS=1
preload=()
if [ "$window" = 1 ] && [ -f "$build/bench/x_round_trips.so" ]; then
  preload=(env "LD_PRELOAD=$build/bench/x_round_trips.so" "X_ROUND_TRIPS_FILE=$run_dir/trips.txt")
fi

mode=(--headless)
export SDL_AUDIODRIVER=dummy
if [ "$window" = 1 ]; then
  exec 3> display.txt
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp > /dev/null 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do [ -s display.txt ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n 1 display.txt)" SDL_VIDEODRIVER=x11
  mode=()
fi

# seconds of CPU (user + system) a process has used, from /proc
cpu_of() {
  awk -v hz="$(getconf CLK_TCK)" '{print ($14 + $15) / hz}' "/proc/$1/stat"
}

# one run: prints "cpu wall xcpu full trips"
measure() {
  local frames=$1 state=$2 start end x0=0 x1=0
  [ "$window" = 1 ] && x0=$(cpu_of "$xvfb_pid")
  start=$(date +%s.%N)
  local TIMEFORMAT="%U %S"
  # battle-cpu: a battle of two hard computers, which plan and play every turn;
  # battle-shots: the hot seat with both people firing (F held 0.32 s every
  # three seconds), so that missiles, blasts and dirt fly as often.
  local args=(--start "$state")
  [ "$state" = battle-cpu ] && args=(--start battle --cpu hard --cpu1 hard)
  if [ "$state" = battle-shots ]; then
    awk -v n="$frames" 'BEGIN { for (f = 200; f < n; f += 180) print f, "key_down 70\n" f + 20, "key_up 70" }' > shots.txt
    args=(--start battle --input shots.txt)
  fi
  echo 0 > trips.txt
  { time "${preload[@]}" "$build/kraterra" "${mode[@]}" --frames "$frames" "${args[@]}" --seed 5 > game.log 2>&1; } 2> times.txt
  end=$(date +%s.%N)
  local times full
  times=$(tail -n 1 times.txt)
  [ "$window" = 1 ] && x1=$(cpu_of "$xvfb_pid")
  full=$(sed -n 's/^\[Engine\] Frames: .* \([0-9]*\) in full$/\1/p' game.log)
  echo "$times $start $end $x0 $x1 ${full:-0} $(awk '{n += $1} END {print n}' trips.txt)" |
    awk '{printf "%f %f %f %d %d\n", $1 + $2, $4 - $3, $6 - $5, $7, $8}'
}

if [ "$window" = 1 ]; then
  printf "%-13s %8s %9s %12s %14s\n" screen game "X server" "full/1200" "X trips/frame"
else
  printf "%-13s %8s %12s\n" screen game "full/1200"
fi
for state in ${STATES:-menu settings credits tutorial battle battle-shots battle-cpu}; do
  short=$(measure 300 "$state")
  long=$(measure 1500 "$state")
  echo "$short $long" | awk -v s="$state" -v w="$window" '{
    wall = $7 - $2
    full = $9 - $4
    if (w == 1) printf "%-13s %7.1f%% %8.1f%% %12d %14.2f\n", s, 100 * ($6 - $1) / wall, 100 * ($8 - $3) / wall, full, ($10 - $5) / 1200
    else printf "%-13s %7.1f%% %12d\n", s, 100 * ($6 - $1) / wall, full }'
done

if [ "$peer" = 1 ]; then
  echo
  # The shared folder sits beside the main checkout, and a worktree may be
  # one folder deeper; SIDE_BY_SIDE names the script elsewhere.
  script=${SIDE_BY_SIDE:-}
  for up in "$here/../.." "$here/../../.."; do
    [ -z "$script" ] && [ -f "$up/shared/bench/side_by_side.py" ] && script="$up/shared/bench/side_by_side.py"
  done
  [ -n "$script" ] || { echo "side_by_side.py not found: set SIDE_BY_SIDE" >&2; exit 1; }
  GAME="$build/kraterra" python3 "$script" "${ROUNDS:-3}"
fi
