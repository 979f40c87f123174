#!/usr/bin/env bash
# Three online matches, side by side, each through its own lossy proxy (20 %
# of the datagrams lost and 10 % duplicated each way, every one delayed by up
# to 150 ms, some held back longer, from the first datagram on) to its own
# relay: every lobby pairs, every battle is played to a winner that both
# games show, both games end with the same landscape, and each relay's
# database holds exactly one win. tests/soak/online_lib.sh plays the matches.
set -eu
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../soak/online_lib.sh"
make_run_dir

pids=()
for n in 1 2 3; do
  play_match "$RUN_DIR/match$n" 0.2 0.1 150 0.05 "$((n * 7919))" &
  pids+=("$!")
done
for pid in "${pids[@]}"; do
  wait "$pid"
done

for n in 1 2 3; do
  dir=$RUN_DIR/match$n
  summary=$(cat "$dir/summary.txt" 2> /dev/null || echo "no summary")
  echo "match $n: $summary"
  show() { show_match "$dir" "match $n"; }
  field() { echo "$summary" | tr ' ' '\n' | sed -n "s/^$1=//p"; }
  [ "$(field pairing_s)" != "-" ] || { show; fail "match $n: the lobby did not pair"; }
  [ "$(field finished)" = 1 ] || { show; fail "match $n: not played to a winner shown on both sides"; }
  [ "$(field wins_in_db)" = 1 ] || { show; fail "match $n: the database holds $(field wins_in_db) wins, expected 1"; }
  [ "$(field mismatches)" = 0 ] || { show; fail "match $n: the games found their states differ"; }
  [ "$(field false_disconnects)" = 0 ] || { show; fail "match $n: a game lost its opponent or the relay"; }
  expect_line "$dir/relay.txt" "win counted for $(field winner)@127.0.0.1:"
done
echo "ok"
