#!/usr/bin/env bash
# Two relays on one PostgreSQL database, each behind its own lossy proxy (5 %
# lost, 5 % duplicated, up to 80 ms late each way). A host's game reaches
# relay B and hosts there; the joiner's game only knows relay A, is sent on
# to B by A's REDIRECT (B's public address is its proxy), pairs with the host
# and the match is played to a winner both games show. The win is counted
# once in the shared database, and only relay B counts it.
# tests/soak/online_lib.sh provides the games' input scripts.
set -eu
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../soak/online_lib.sh"
make_run_dir
start_postgres

# start_proxy NAME TARGET: a lossy proxy in front of TARGET; sets PROXY_PORT.
start_proxy() {
  "$PROXY" --listen 127.0.0.1:0 --target "$2" --loss 0.05 --dup 0.05 --delay-ms 80 --reorder 0.02 \
    --seed "$RANDOM" > "$1.txt" 2>&1 &
  track_background "$!"
  wait_for_text "$1.txt" "[Proxy] listening on" 30 || fail "proxy $1 did not start"
  PROXY_PORT=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$1.txt" | head -n 1)
}

# start_relay NAME ADDRESS PUBLIC: a relay on ADDRESS:7777 giving PUBLIC as
# its address to games other relays send to it. Any match length counts:
# how long a match must last is not what this script is about.
start_relay() {
  "$RELAY" --bind "$2" --port 7777 --db "$PG_URI" --spool "$RUN_DIR/$1.spool" --public-address "$3" \
    --moderators moderators.txt --stats-interval 0 --min-match 0 > "$1.txt" 2>&1 &
  track_background "$!"
  wait_for_text "$1.txt" "listening on $2:7777" 30 "$!" || { cat "$1.txt"; fail "relay $1 did not start"; }
}

printf 'ann 127.0.0.1\nbob 127.0.0.1\n' > moderators.txt
base="127.$((RANDOM % 200 + 20)).$((RANDOM % 250 + 1))"
start_proxy proxy_a "$base.1:7777"
port_a=$PROXY_PORT
start_proxy proxy_b "$base.2:7777"
port_b=$PROXY_PORT
start_relay relay_a "$base.1" "127.0.0.1:$port_a"
start_relay relay_b "$base.2" "127.0.0.1:$port_b"
grep -q "postgresql://kraterra@127.0.0.1:" relay_a.txt || fail "relay A does not name its database"
! grep -qF "$(cat "$PGPASSFILE" | cut -d: -f5)" relay_a.txt relay_b.txt || fail "the password reached a log"

mkdir -p host joiner
cp -r Assets host/Assets
cp -r Assets joiner/Assets
match_input 1 65 78 78 > host/input.txt    # "ann"
match_input 1 66 79 66 > joiner/input.txt  # "bob"
match_dir=$RUN_DIR
start_match_game "$match_dir" host "127.0.0.1:$port_b" &
host=$!
track_background "$host"
wait_for_text host/console.txt "[Network] No room found. Now hosting: ROOM" "$MATCH_WAIT" "$host" \
  || { tail -n 30 host/console.txt; fail "the host did not host on relay B"; }
# Relay A has read B's room from the directory before the joiner asks it.
wait_for_text relay_a.txt "directory: 1 room(s) waiting on other relays" 30 \
  || { cat relay_a.txt; fail "relay A never listed the room waiting on B"; }

start_match_game "$match_dir" joiner "127.0.0.1:$port_a" &
joiner=$!
track_background "$joiner"
wait_for_text joiner/console.txt "[Network] The open room waits on relay 127.0.0.1:$port_b; asking there." \
  "$MATCH_WAIT" "$joiner" || { tail -n 30 joiner/console.txt; fail "the joiner was not sent to relay B"; }
wait_for_text joiner/console.txt "[Menu] Host is ready! Starting countdown as joiner" "$MATCH_WAIT" "$joiner" \
  || { tail -n 30 joiner/console.txt; cat relay_b.txt; fail "the joiner did not pair with the host on B"; }
for side in host joiner; do
  wait_for_text "$side/console.txt" "[Game] Result settled." "$MATCH_WAIT" \
    || { tail -n 40 "$side/console.txt"; cat relay_b.txt; fail "the $side never saw the result settled"; }
done

winner=$(grep -l "^\[Game\] Win sent to server\.$" host/console.txt joiner/console.txt | head -n 1)
case "$winner" in host/*) name=ann ;; joiner/*) name=bob ;; *) fail "nobody sent the win" ;; esac
expect_line relay_b.txt "win counted for $name@127.0.0.1:"
sql() { psql -qtA "$PG_URI" -c "$1"; }
[ "$(sql "SELECT count(*) FROM results")" = 1 ] || fail "the database holds $(sql "SELECT count(*) FROM results") results"
[ "$(sql "SELECT name || ':' || wins FROM wins")" = "$name:1" ] || fail "wins: $(sql "SELECT * FROM wins")"
! grep -q "win counted" relay_a.txt || fail "relay A counted a win of a match it never saw"
echo "ok ($name won through the redirect)"
