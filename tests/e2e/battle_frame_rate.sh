#!/usr/bin/env bash
# One battle at four frame rates: two hard computers from one seed at 144,
# 120, 60 and 30 frames per second of wall time (--fixed-dt) fire the same
# shots, make the same craters, end with the same winner and the same final
# landscape, and take the same wall time, so at 30 fps in half the frames of
# 60 fps. The battle steps at its own fixed rate whatever the display does.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
make_run_dir

# The battle raises "over" once it is decided and its last shot has landed,
# and "leave" once the game-over screen takes Esc; then Esc twice quits.
cat > quit.txt <<'EOF'
0 wait leave
0 key_down 27
1 key_up 27
1 wait state:menu
1 key_down 27
2 key_up 27
EOF

rates=(0.0069 0.008 0.016 0.033)
pids=()
for dt in "${rates[@]}"; do
  "$GAME" --headless --fixed-dt "$dt" --frames 100000 --start battle --seed 1005 --cpu hard --cpu1 hard \
    --input quit.txt > "run_$dt.txt" 2>&1 &
  pids+=($!)
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || fail "--fixed-dt ${rates[$i]}: exit code $?"
done

# What the battle did: every shot, explosion and crater, the winner and the
# digest of the final landscape, in order.
battle_lines() {
  grep -E '^\[(Cpu|Explode|Crater|Missile)\]|Singleplayer winner|^\[Battle\] Final terrain digest' "$1"
}
battle_lines run_0.016.txt > want.txt
[ "$(grep -c '^\[Cpu\]' want.txt)" -ge 4 ] || fail "the computers fired only $(grep -c '^\[Cpu\]' want.txt) shots"
expect_line want.txt "Singleplayer winner: Player"
[ "$(grep -c '^\[Battle\] Final terrain digest: [0-9a-f]\{8\}$' want.txt)" = 1 ] || fail "no single final digest line"
for dt in "${rates[@]}"; do
  battle_lines "run_$dt.txt" > "got_$dt.txt"
  diff want.txt "got_$dt.txt" > /dev/null ||
    { diff want.txt "got_$dt.txt" | head -n 20; fail "--fixed-dt $dt played another battle"; }
done

# The same wall time: the battle was decided in the frame that reached the
# same step, so frames times seconds per frame agree within one frame.
over() {
  sed -n 's/^\[Engine\] Mark over at frame \([0-9]*\)$/\1/p' "run_$1.txt" | head -n 1
}
for dt in "${rates[@]}"; do
  [ -n "$(over "$dt")" ] || fail "--fixed-dt $dt: the battle was not decided"
done
awk -v f60="$(over 0.016)" -v f30="$(over 0.033)" -v f144="$(over 0.0069)" 'BEGIN {
  w60 = f60 * 0.016; w30 = f30 * 0.033; w144 = f144 * 0.0069
  if (w30 - w60 > 0.034 || w60 - w30 > 0.034 || w144 - w60 > 0.017 || w60 - w144 > 0.017) {
    printf "wall seconds: %.3f at 30 fps, %.3f at 60 fps, %.3f at 144 fps\n", w30, w60, w144; exit 1
  }
}' || fail "the battle took another wall time at another frame rate"
echo "battle_frame_rate: one battle at four frame rates, $(over 0.016) frames at 60 fps, $(over 0.033) at 30 fps"
