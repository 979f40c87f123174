# Shared helpers of the end-to-end scripts (sourced, not a test itself).
# KRATERRA_BUILD is the build directory under test.

: "${KRATERRA_BUILD:?KRATERRA_BUILD must name the build directory}"
GAME="$KRATERRA_BUILD/kraterra"
RELAY="$KRATERRA_BUILD/kraterra-relay"
PNGSTAT="$KRATERRA_BUILD/tests/pngstat"
FLOOD="$KRATERRA_BUILD/tests/kraterra-udp-flood"   # UDP flood from a chosen address (tests/tools/udp_flood.cpp)
PROXY="$KRATERRA_BUILD/tests/kraterra-udp-proxy"
SCRIPTED="$KRATERRA_BUILD/tests/kraterra-udp-script" # relay and peer on a timetable (tests/tools/udp_script.cpp)   # lossy UDP proxy (tests/tools/udp_proxy.cpp)
FARM="$KRATERRA_BUILD/tests/kraterra-win-farm"      # two colluding players farming wins (tests/tools/win_farm.cpp)
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
unset DISPLAY WAYLAND_DISPLAY

# A scratch directory holding a copy of the generated assets; the game runs
# there so the settings it writes stay out of the build.
make_run_dir() {
  RUN_DIR="$(mktemp -d "${TMPDIR:-/tmp}/kraterra-e2e.XXXXXX")"
  cp -r "$KRATERRA_BUILD/Assets" "$RUN_DIR/Assets"
  rm -f "$RUN_DIR/Assets/Game_Settings.txt" "$RUN_DIR/Assets/Game_Opponent.txt" "$RUN_DIR/Assets/Game_Players.txt" \
    "$RUN_DIR/Assets/Game_Record.txt"
  trap 'rm -rf "$RUN_DIR"' EXIT
  cd "$RUN_DIR"
}

# lobby_input BASE NAME_KEYS: input-script lines that, from frame BASE on,
# give the menu's name box at window (1080, 400) focus, erase the default
# "Player", type the keys (virtual-key codes), end the editing with Enter and
# click MULTIPLAYER at window (350, 400). At start-up the logo holds the menu
# until frame 125.
lobby_input() {
  local b=$1 f key
  shift
  echo "$b mouse_move 1080 400"
  echo "$((b + 1)) mouse_down"
  echo "$((b + 2)) mouse_up"
  f=$((b + 3))
  for _ in 1 2 3 4 5 6; do
    echo "$f key_down 8"; echo "$((f + 1)) key_up 8"; f=$((f + 2))
  done
  for key in "$@"; do
    echo "$f key_down $key"; echo "$((f + 1)) key_up $key"; f=$((f + 2))
  done
  echo "$f key_down 13"; echo "$((f + 1)) key_up 13"
  echo "$((b + 40)) mouse_move 350 400"
  echo "$((b + 42)) mouse_down"
  echo "$((b + 43)) mouse_up"
}

# Programs a script started in the background, ended by end_started (the
# script's EXIT trap), which then removes the run directory.
STARTED_PIDS=()
PG_STOP=()   # the command that stops start_postgres's server
end_started() {
  local pid
  for pid in "${STARTED_PIDS[@]}"; do
    kill "$pid" 2> /dev/null || true
  done
  for pid in "${STARTED_PIDS[@]}"; do
    wait "$pid" 2> /dev/null || true
  done
  if [ ${#PG_STOP[@]} -gt 0 ]; then
    "${PG_STOP[@]}" > /dev/null 2>&1 || true
  fi
  cd /
  rm -rf "$RUN_DIR"
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# expect_line FILE TEXT: the file holds a line containing TEXT.
expect_line() {
  grep -qF -- "$2" "$1" || { echo "--- $1:"; tail -n 40 "$1"; fail "missing line: $2"; }
}

# png_colours FILE: number of distinct colours in a screenshot.
png_colours() {
  "$PNGSTAT" "$1" | awk '{print $3}'
}

# png_pixel FILE X Y: "R G B" at window pixel (X, Y).
png_pixel() {
  "$PNGSTAT" "$1" "$2" "$3"
}

# expect_colour FILE X Y R G B: the pixel is within 3 of the colour on every
# channel. expect_area FILE X0 Y0 X1 Y1 R G B: the same for the average over
# the rectangle (edges included).
expect_colour() {
  near "$1 at $2,$3" "$("$PNGSTAT" "$1" "$2" "$3")" "$4 $5 $6"
}
expect_area() {
  near "$1 over $2,$3..$4,$5" "$("$PNGSTAT" "$1" "$2" "$3" "$4" "$5")" "$6 $7 $8"
}
near() {
  close_to "$2" "$3" || fail "$1: got $2, want $3"
}
# close_to "R G B" "R G B": true when every channel differs by at most 3.
close_to() {
  awk -v got="$1" -v want="$2" 'BEGIN { split(got, g); split(want, w);
    for (i = 1; i <= 3; i++) { d = g[i] - w[i]; if (d < -3 || d > 3) exit 1 } }'
}

# start_x_server: a virtual X server (Xvfb) for the rest of the script,
# stopped when it exits; sets DISPLAY and SDL_VIDEODRIVER=x11. Call after
# make_run_dir.
start_x_server() {
  exec 3> display.txt
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp > xvfb.log 2>&1 &
  XVFB_PID=$!
  exec 3>&-
  trap 'kill "$XVFB_PID" 2>/dev/null; rm -rf "$RUN_DIR"' EXIT
  for _ in $(seq 100); do
    [ -s display.txt ] && break
    sleep 0.1
  done
  [ -s display.txt ] || fail "the X server did not start"
  export DISPLAY=":$(head -n 1 display.txt)" SDL_VIDEODRIVER=x11
}

# wait_for_exit PID SECONDS: waits for the process to end by itself and sets
# EXIT_STATUS to its exit status. One still running after SECONDS is killed,
# and the call returns 1.
wait_for_exit() {
  local pid=$1 limit=$2
  for _ in $(seq $((limit * 10))); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null || true
    return 1
  fi
  EXIT_STATUS=0
  wait "$pid" || EXIT_STATUS=$?
}

# track_background PID...: programs this script started in the background;
# each is ended (SIGTERM, then waited for) when the script exits, before the
# run directory is removed. Call after make_run_dir.
track_background() {
  STARTED_PIDS+=("$@")
  trap end_started EXIT
}

# start_private_relay PORT ARGS...: the relay on PORT of a loopback address of
# its own (127.x.y.z, so the port is free whatever else runs), its output in
# relay.txt; sets ADDR and RELAY_PID. Fails the script when it cannot start.
start_private_relay() {
  local port=$1 attempt
  shift
  for attempt in 1 2 3 4 5; do
    ADDR="127.$((RANDOM % 200 + 20)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1))"
    "$RELAY" --bind "$ADDR" --port "$port" "$@" > relay.txt 2>&1 &
    RELAY_PID=$!
    for _ in $(seq 1 100); do
      if grep -q "listening on $ADDR:$port" relay.txt; then
        track_background "$RELAY_PID"
        return 0
      fi
      kill -0 "$RELAY_PID" 2> /dev/null || break
      sleep 0.1
    done
    kill "$RELAY_PID" 2> /dev/null || true
    wait "$RELAY_PID" 2> /dev/null || true
  done
  cat relay.txt
  fail "the relay did not start"
}

# start_postgres: a private PostgreSQL server for the rest of the script:
# initdb and pg_ctl in RUN_DIR/pg, listening only on 127.0.0.1 on a free port,
# passwords required over TCP. The server refuses to run as root, so a root
# script runs it as "nobody". Sets PG_URI (a database "kraterra", user
# "kraterra") and exports PGPASSFILE with the password; the server is stopped
# when the script exits, after the programs of track_background. Call after
# make_run_dir.
start_postgres() {
  local bin dir="$RUN_DIR/pg" as=() port=""
  bin=$(ls -d /usr/lib/postgresql/*/bin 2> /dev/null | sort -V | tail -n 1)
  [ -x "$bin/initdb" ] || fail "no PostgreSQL server installed (scripts/deps.sh installs it)"
  mkdir -p "$dir"
  if [ "$(id -u)" = 0 ]; then
    chmod 711 "$RUN_DIR"  # nobody passes through to its own folder, and sees nothing else
    chown nobody "$dir"
    as=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
  fi
  head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$dir/password"
  chown --reference="$dir" "$dir/password"
  "${as[@]}" "$bin/initdb" -D "$dir/data" -U kraterra --auth-local=trust --auth-host=scram-sha-256 \
    --pwfile="$dir/password" --no-sync -E UTF8 --locale=C > "$dir/initdb.txt" 2>&1 \
    || { cat "$dir/initdb.txt"; fail "initdb failed"; }
  # A port taken by something else makes the start fail: another one is tried.
  for _ in 1 2 3 4 5; do
    port=$((30000 + RANDOM % 30000))
    "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.txt" -w -t 60 \
      -o "-p $port -k $dir -c listen_addresses=127.0.0.1" start > "$dir/pg_ctl.txt" 2>&1 && break
    port=""
  done
  [ -n "$port" ] || { cat "$dir/pg_ctl.txt" "$dir/server.txt"; fail "PostgreSQL did not start"; }
  PG_STOP=("${as[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop)
  trap end_started EXIT
  echo "127.0.0.1:$port:*:kraterra:$(cat "$dir/password")" > "$RUN_DIR/pgpass"
  chmod 600 "$RUN_DIR/pgpass"
  export PGPASSFILE="$RUN_DIR/pgpass"
  psql -q -h 127.0.0.1 -p "$port" -U kraterra -d postgres -c "CREATE DATABASE kraterra" > /dev/null \
    || fail "cannot create the database"
  PG_URI="postgresql://kraterra@127.0.0.1:$port/kraterra"
}
