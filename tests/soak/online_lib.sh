# Online matches played to their end by two headless games through the lossy
# UDP proxy and a real relay on loopback. Sourced (after tests/e2e/lib.sh and
# make_run_dir) by tests/e2e/online_lossy.sh and tests/soak/soak_online.sh.
#
# play_match DIR LOSS DUP DELAY_MS REORDER SEED plays one match in DIR (made
# here): its own relay and database, one proxy in front of it, a host "ann"
# and a joiner "bob". Each game types its name, presses MULTIPLAYER and, on
# every turn it plays, turns left or right (in turn), aims its barrel at the
# ground in front of it and fires at the lowest power; both players are
# moderators and first widen their own blast with "/bigbang", so such a shot
# toward rising ground costs the shooter a good part of its hit points, and
# one tank falls within a few turns; each waits for the relay
# to settle the result, then leaves with Esc and quits. The scripts wait for
# the game's marks ("play": a turn of ours, or the result settled; "result"),
# never for guessed frames; once both games show the settled result they are
# stopped with SIGTERM. DIR/summary.txt gets one line:
#
#   pairing_s=1.23 finished=1 digest_host=... digest_joiner=... wins_in_db=1 winner=bob
#       mismatches=0 false_disconnects=0 notes=...
#
# and play_match returns 0 whatever happened; the callers judge the summary.

MATCH_FRAMES=${MATCH_FRAMES:-7200}   # 120 s at 60 frames per second: an upper bound only
MATCH_WAIT=${MATCH_WAIT:-150}        # seconds for any one thing to happen; only reached when broken
MATCH_TURNS=16                        # turns each game is ready to play
MATCH_PROXY_ARGS=${MATCH_PROXY_ARGS:-}  # more options for the proxy, e.g. "--rebind-on MISSILE_SPAWN"
MATCH_STALL_SIDE=${MATCH_STALL_SIDE:-}  # host or joiner: that game's frame loop stalls after its first shot
MATCH_STALL_MS=${MATCH_STALL_MS:-10000}  # for this long

# wait_for_text FILE TEXT SECONDS [PID]: true once FILE holds TEXT; false after
# SECONDS or when PID has ended without it.
wait_for_text() {
  local file=$1 text=$2 limit=$3 pid=${4:-} i
  for ((i = 0; i < limit * 20; i++)); do
    grep -aqF -- "$text" "$file" 2> /dev/null && return 0
    if [ -n "$pid" ] && ! kill -0 "$pid" 2> /dev/null; then
      grep -aqF -- "$text" "$file" 2> /dev/null
      return
    fi
    sleep 0.05
  done
  return 1
}

# match_input BIGBANG NAME_KEYS...: the script of one game (see the head
# comment); BIGBANG 1 types "/bigbang" at the first turn. With STALL_MS set,
# the frame loop stalls that long just after the first shot leaves.
match_input() {
  local bigbang=$1
  shift
  echo "130 mouse_move 1080 400"
  echo "131 mouse_down"
  echo "132 mouse_up"
  local f=133 key turn
  for _ in 1 2 3 4 5 6; do
    echo "$f key_down 8"; echo "$((f + 1)) key_up 8"; f=$((f + 2))
  done
  for key in "$@"; do
    echo "$f key_down $key"; echo "$((f + 1)) key_up $key"; f=$((f + 2))
  done
  echo "$f key_down 13"; echo "$((f + 1)) key_up 13"
  echo "170 mouse_move 350 400"
  echo "172 mouse_down"
  echo "173 mouse_up"
  echo "180 wait state:battle"
  for ((turn = 0; turn < MATCH_TURNS; turn++)); do
    echo "0 wait play"
    f=10
    if [ "$bigbang" = 1 ] && [ "$turn" = 0 ]; then
      # T opens the chat; 191 is the slash; Enter sends the command.
      for key in 84 191 66 73 71 66 65 78 71 13; do
        echo "$f key_down $key"; echo "$((f + 1)) key_up $key"; f=$((f + 2))
      done
      f=$((f + 10))
    fi
    # Face left on even turns and right on odd ones (a tap of A or D), so that
    # every other shot goes toward the higher ground on one side.
    key=$((turn % 2 == 0 ? 65 : 68))
    echo "$f key_down $key"; echo "$((f + 2)) key_up $key"
    f=$((f + 4))
    echo "$f key_down 83"; echo "$((f + 20)) key_up 83"   # S: the barrel down to its lowest
    echo "$((f + 22)) key_down 70"; echo "$((f + 24)) key_up 70"   # F: a tap, the lowest power
    if [ -n "${STALL_MS:-}" ] && [ "$turn" = 0 ]; then
      echo "$((f + 26)) stall $STALL_MS"
    fi
  done
  echo "0 wait result"
}

# start_match_game DIR SIDE SERVER: one game in DIR/SIDE, its console in
# DIR/SIDE/console.txt. Run it with "&": the background shell becomes the
# game's timeout, so $! takes a SIGTERM to the game (once: --foreground keeps
# timeout from signalling its process group as well, which would be a second
# SIGTERM, one that ends the game at once).
start_match_game() {
  local dir=$1 side=$2 server=$3
  cd "$dir/$side" || exit 1
  exec timeout --foreground $((MATCH_FRAMES / 60 + 120)) \
    "$GAME" --headless --frames "$MATCH_FRAMES" --server "$server" --input input.txt > console.txt 2>&1
}

# show_match DIR LABEL: the end of both games' consoles, the proxy's lines and
# the end of the relay's log of the match in DIR, for a failure report.
show_match() {
  local dir=$1 label=$2 side
  for side in host joiner; do
    echo "--- $label $side:"
    grep -av "Heartbeat\|Mark play\|Mark result" "$dir/$side/console.txt" | tail -n 25
  done
  echo "--- $label proxy:"
  cat "$dir/proxy.txt" 2> /dev/null
  echo "--- $label relay:"
  tail -n 15 "$dir/relay.txt"
}

# now_s: seconds since the epoch with two decimals.
now_s() {
  date +%s.%N | awk '{ printf "%.2f", $1 }'
}

play_match() {
  (set +e; play_match_steps "$@")
  return 0
}

play_match_steps() {
  local dir=$1 loss=$2 dup=$3 delay=$4 reorder=$5 seed=$6
  local relay proxy host joiner port pport notes="" pairing="" finished=0 wins="?" winner=""
  mkdir -p "$dir/host" "$dir/joiner"
  cp -r "$RUN_DIR/Assets" "$dir/host/Assets"
  cp -r "$RUN_DIR/Assets" "$dir/joiner/Assets"
  local hostStall="" joinerStall=""
  [ "$MATCH_STALL_SIDE" = host ] && hostStall=$MATCH_STALL_MS
  [ "$MATCH_STALL_SIDE" = joiner ] && joinerStall=$MATCH_STALL_MS
  STALL_MS=$hostStall match_input 1 65 78 78 > "$dir/host/input.txt"     # "ann"
  STALL_MS=$joinerStall match_input 1 66 79 66 > "$dir/joiner/input.txt"  # "bob"
  printf 'ann 127.0.0.1\nbob 127.0.0.1\n' > "$dir/moderators.txt"

  "$RELAY" --bind 127.0.0.1 --port 0 --db "$dir/relay.db" --stats-interval 0 --moderators "$dir/moderators.txt" \
    > "$dir/relay.txt" 2>&1 &
  relay=$!
  if ! wait_for_text "$dir/relay.txt" "listening on 127.0.0.1:" 30 "$relay"; then
    echo "pairing_s=- finished=0 notes=relay-did-not-start" > "$dir/summary.txt"
    kill "$relay" 2> /dev/null; wait "$relay" 2> /dev/null
    return 0
  fi
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$dir/relay.txt" | head -n 1)
  "$PROXY" --listen 127.0.0.1:0 --target "127.0.0.1:$port" --loss "$loss" --dup "$dup" \
    --delay-ms "$delay" --reorder "$reorder" --seed "$seed" $MATCH_PROXY_ARGS > "$dir/proxy.txt" 2>&1 &
  proxy=$!
  if ! wait_for_text "$dir/proxy.txt" "[Proxy] listening on" 30 "$proxy"; then
    echo "pairing_s=- finished=0 notes=proxy-did-not-start" > "$dir/summary.txt"
    kill "$relay" "$proxy" 2> /dev/null; wait "$relay" "$proxy" 2> /dev/null
    return 0
  fi
  pport=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$dir/proxy.txt" | head -n 1)

  # The host must be hosting before the joiner looks for a room, or both
  # would find none and host.
  start_match_game "$dir" host "127.0.0.1:$pport" &
  host=$!
  if wait_for_text "$dir/host/console.txt" "[Network] No room found. Now hosting: ROOM" "$MATCH_WAIT" "$host"; then
    start_match_game "$dir" joiner "127.0.0.1:$pport" &
    joiner=$!
    local started=""
    if wait_for_text "$dir/joiner/console.txt" "[Network] Attempting to Join: ANY" "$MATCH_WAIT" "$joiner"; then
      started=$(now_s)
      if wait_for_text "$dir/joiner/console.txt" "[Menu] Host is ready! Starting countdown as joiner" \
        "$MATCH_WAIT" "$joiner"; then
        pairing=$(awk -v a="$started" -v b="$(now_s)" 'BEGIN { printf "%.2f", b - a }')
      fi
    fi
    # Once the relay has settled the result on both sides the match is over:
    # the games are stopped as a window manager would close them.
    if wait_for_text "$dir/host/console.txt" "[Game] Result settled." "$MATCH_WAIT" "$host" &&
      wait_for_text "$dir/joiner/console.txt" "[Game] Result settled." "$MATCH_WAIT" "$joiner"; then
      sleep 3  # crater messages still being repeated come in
    fi
    kill -TERM "$host" "$joiner" 2> /dev/null
    wait "$joiner"
  else
    notes="$notes host-never-hosted"
  fi
  wait "$host"
  kill -TERM "$proxy" 2> /dev/null; wait "$proxy" 2> /dev/null
  kill -TERM "$relay" 2> /dev/null; wait "$relay" 2> /dev/null

  local h=$dir/host/console.txt j=$dir/joiner/console.txt dh dj
  dh=$(sed -n 's/^\[Game\] Battle ends\. Terrain digest: \([0-9a-f]*\)$/\1/p' "$h" 2> /dev/null | head -n 1)
  dj=$(sed -n 's/^\[Game\] Battle ends\. Terrain digest: \([0-9a-f]*\)$/\1/p' "$j" 2> /dev/null | head -n 1)
  won() { grep -aq "^\[Game\] Win sent to server\.$" "$1" 2> /dev/null; }
  lost() { grep -aq "^\[Game\] Opponent reports win\.$" "$1" 2> /dev/null; }
  if won "$h" && lost "$j"; then
    winner=ann
  elif won "$j" && lost "$h"; then
    winner=bob
  fi
  if [ -n "$dh" ] && [ "$dh" = "$dj" ] && [ -n "$winner" ]; then
    finished=1
  fi
  if command -v sqlite3 > /dev/null && [ -f "$dir/relay.db" ]; then
    wins=$(sqlite3 "$dir/relay.db" "SELECT COALESCE(SUM(wins), 0) FROM wins" 2> /dev/null || echo "?")
  fi
  local mismatches false_disconnects
  mismatches=$(cat "$h" "$j" 2> /dev/null | grep -ac "\[Sync\] State mismatch" || true)
  # A departure or a lost relay before the result was settled on that side.
  false_disconnects=$(for console in "$h" "$j"; do
    awk '/^\[Game\] Result settled/ { exit }
         /Server unreachable|no longer knows our room|Host left the room|Joiner left the room/ { n++ }
         END { print n + 0 }' "$console" 2> /dev/null || echo 0
  done | awk '{ s += $1 } END { print s + 0 }')
  echo "pairing_s=${pairing:--} finished=$finished digest_host=${dh:--} digest_joiner=${dj:--}" \
    "wins_in_db=$wins winner=${winner:--} mismatches=$mismatches false_disconnects=$false_disconnects" \
    "notes=${notes:--}" > "$dir/summary.txt"
  return 0
}
