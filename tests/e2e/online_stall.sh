#!/usr/bin/env bash
# A match in which one game's frame loop stalls for 10 s just after its first
# shot leaves (an input-script "stall", as a starved machine or a window
# held by the window manager would): the game's keep-alive thread goes on
# sending heartbeats and measuring the relay's silence on the wall clock,
# so neither the relay nor either game takes the stall for a departure. The
# match is then played to a winner both games show, with the same landscape
# and exactly one win in the relay's database. Once with the joiner stalled
# and once with the host. tests/soak/online_lib.sh plays the matches; it
# waits for marks and console lines, never for guessed frames.
set -eu
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../soak/online_lib.sh"
make_run_dir

MATCH_STALL_MS=10000
MATCH_STALL_SIDE=joiner play_match "$RUN_DIR/joiner_stalls" 0 0 0 0 311 &
first=$!
MATCH_STALL_SIDE=host play_match "$RUN_DIR/host_stalls" 0 0 0 0 733 &
second=$!
wait "$first"
wait "$second"

for kind in joiner_stalls host_stalls; do
  dir=$RUN_DIR/$kind
  side=${kind%_stalls}
  summary=$(cat "$dir/summary.txt" 2> /dev/null || echo "no summary")
  echo "$kind: $summary"
  show() {
    for s in host joiner; do
      echo "--- $kind $s:"
      grep -av "Heartbeat\|Mark play\|Mark result" "$dir/$s/console.txt" | tail -n 25
    done
    echo "--- $kind relay:"
    tail -n 15 "$dir/relay.txt"
  }
  field() { echo "$summary" | tr ' ' '\n' | sed -n "s/^$1=//p"; }
  console=$dir/$side/console.txt
  # The stall happened in the battle, before its result was settled.
  awk '/^\[Engine\] Frame loop stalled for 10000 ms/ { stalled = 1 }
       /^\[Engine\] Frame loop resumes/ && stalled { resumed = 1 }
       /^\[Game\] Result settled/ { exit }
       END { exit !(stalled && resumed) }' "$console" || { show; fail "$kind: no stall before the result"; }
  [ "$(field finished)" = 1 ] || { show; fail "$kind: not played to a winner shown on both sides"; }
  [ "$(field false_disconnects)" = 0 ] || { show; fail "$kind: a game lost its opponent or the relay"; }
  [ "$(field mismatches)" = 0 ] || { show; fail "$kind: the games found their states differ"; }
  [ "$(field wins_in_db)" = 1 ] || { show; fail "$kind: the database holds $(field wins_in_db) wins, expected 1"; }
  if grep -q "timed out" "$dir/relay.txt"; then
    show; fail "$kind: the relay removed a member during the stall"
  fi
done
echo "ok"
