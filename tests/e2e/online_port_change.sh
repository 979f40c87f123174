#!/usr/bin/env bash
# A match in which a router gives one game a new port mid-battle: the proxy
# (tests/tools/udp_proxy.cpp --rebind-on) moves the first game whose shot
# passes it to a new upstream port and closes the old one, as a home router
# or a mobile network does when it drops a mapping. The relay meets the
# game's session secret from the new address with a challenge, the game
# answers it from there, and the relay moves the member: the match is played
# to a winner both games show, with the same landscape, exactly one win in
# the relay's database and no lost opponent or relay on either side. Played
# through the proxy without loss, then once more at 10 % loss each way.
# tests/soak/online_lib.sh plays the matches; it waits for marks and console
# lines, never for guessed frames.
set -eu
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../soak/online_lib.sh"
make_run_dir

MATCH_PROXY_ARGS="--rebind-on MISSILE_SPAWN"
play_match "$RUN_DIR/clean" 0 0 0 0 4242 &
clean=$!
play_match "$RUN_DIR/lossy" 0.1 0.05 80 0.02 9157 &
lossy=$!
wait "$clean"
wait "$lossy"

for kind in clean lossy; do
  dir=$RUN_DIR/$kind
  summary=$(cat "$dir/summary.txt" 2> /dev/null || echo "no summary")
  echo "$kind: $summary"
  show() {
    for side in host joiner; do
      echo "--- $kind $side:"
      grep -av "Heartbeat\|Mark play\|Mark result" "$dir/$side/console.txt" | tail -n 25
    done
    echo "--- $kind proxy:"
    cat "$dir/proxy.txt"
    echo "--- $kind relay:"
    tail -n 15 "$dir/relay.txt"
  }
  field() { echo "$summary" | tr ' ' '\n' | sed -n "s/^$1=//p"; }
  grep -q "^\[Proxy\] client [0-9]* moved from port" "$dir/proxy.txt" || { show; fail "$kind: no port was changed"; }
  grep -q " moved to .*@127\.0\.0\.1:" "$dir/relay.txt" || { show; fail "$kind: the relay did not move the member"; }
  [ "$(field finished)" = 1 ] || { show; fail "$kind: not played to a winner shown on both sides"; }
  [ "$(field false_disconnects)" = 0 ] || { show; fail "$kind: a game lost its opponent or the relay"; }
  [ "$(field mismatches)" = 0 ] || { show; fail "$kind: the games found their states differ"; }
  [ "$(field wins_in_db)" = 1 ] || { show; fail "$kind: the database holds $(field wins_in_db) wins, expected 1"; }
  sed -n 's/^\[Proxy\] client [0-9]* heard on its new port after \([0-9]*\) ms$/pause_ms=\1/p' "$dir/proxy.txt"
done
echo "ok"
