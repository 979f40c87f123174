#!/usr/bin/env bash
# Two colluding players farm wins on a real relay (tests/tools/win_farm.cpp):
# they pair, each fire once, one claims the win and the other confirms it
# at once, and again. With the relay's rules as shipped none of these wins
# counts (a match must last 15 s); with that minimum switched off the pair
# of names still counts only its hourly allowance of 3, and the relay logs
# every win it refuses.
set -eu
source "$(dirname "$0")/lib.sh"
make_run_dir

MATCHES=12

# farm_against NAME RELAY_OPTIONS...: runs the farm against a fresh relay;
# its summary line in NAME.farm, the relay's log in NAME.relay.
farm_against() {
  local name=$1 relay port
  shift
  "$RELAY" --bind 127.0.0.1 --port 0 --db "$RUN_DIR/$name.db" --stats-interval 0 "$@" > "$name.relay" 2>&1 &
  relay=$!
  STARTED_PIDS+=("$relay")
  for _ in $(seq 1 300); do
    grep -q "listening on 127.0.0.1:" "$name.relay" && break
    kill -0 "$relay" 2> /dev/null || break
    sleep 0.1
  done
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$name.relay" | head -n 1)
  [ -n "$port" ] || { cat "$name.relay"; fail "$name: the relay did not start"; }
  "$FARM" --relay "127.0.0.1:$port" --matches "$MATCHES" > "$name.farm" 2>&1 || { cat "$name.farm" "$name.relay"; fail "$name: the farm failed"; }
  cat "$name.farm"
}

counted() { sed -n 's/.*counted wins of alice: \([0-9]*\).*/\1/p' "$1.farm"; }

farm_against shipped
[ "$(counted shipped)" = 0 ] || fail "wins of matches shorter than the minimum were counted: $(counted shipped)"
expect_line shipped.relay "win of alice@127.0.0.1:"
expect_line shipped.relay "not counted: the match was shorter than the minimum"

farm_against no-minimum --min-match 0
[ "$(counted no-minimum)" = 3 ] || { cat no-minimum.relay; fail "the pair's hourly allowance is 3, counted $(counted no-minimum)"; }
[ "$(grep -c "not counted: these two players have had their counted wins for this hour" no-minimum.relay)" = \
  $((MATCHES - 3)) ] || { cat no-minimum.relay; fail "the refused wins were not all logged"; }
echo "ok"
