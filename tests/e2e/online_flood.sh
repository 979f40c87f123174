#!/usr/bin/env bash
# The game flooded from the relay server's address: 300,000 datagrams of
# 1 KB, once while it idles in the menu (nothing reads the received lines
# there) and once in a battle (which reads them every frame). Its resident
# memory must grow by less than 20 MB each time; the menu's run must report
# the lines its full inbox dropped.
#
# The flood comes from the address the game was told is its relay
# (--server), so the game takes every datagram for the server's. The game's
# own port is read from /proc, since a game in the menu or in a single-player
# battle sends nothing the flooder could answer.
set -eu
source "$(dirname "$0")/lib.sh"
make_run_dir

COUNT=${KRATERRA_FLOOD_COUNT:-300000}  # datagrams per flood
LIMIT_KB=20480                          # growth allowed per flood
WAIT_LIMIT=120                          # seconds for any one thing to happen; only reached when broken
# ASan holds freed blocks in quarantines (256 MB by default, and per thread)
# before it reuses them; small ones measure the game's memory, not the
# sanitizer's.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=1:thread_local_quarantine_size_kb=64"
# The flood's address: a loopback address of this test's own (127.0.0.0/8 is
# all this machine), so that no relay of another test is in the way.
ADDR="127.$((RANDOM % 200 + 20)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1))"

trap end_started EXIT

# udp_socket PID: "PORT RX_QUEUE" of the process's bound UDP socket, from
# /proc/net/udp (port and queue in hex there).
udp_socket() {
  local inodes hex
  inodes=$(ls -l "/proc/$1/fd" 2> /dev/null | sed -n 's/.*socket:\[\([0-9]*\)\]$/\1/p' | tr '\n' ' ')
  hex=$(awk -v inodes=" $inodes" 'NR > 1 && index(inodes, " " $10 " ") {
      split($2, address, ":"); split($5, queues, ":"); print address[2], queues[2]; exit }' /proc/net/udp)
  [ -n "$hex" ] || return 0
  set -- $hex
  echo "$((16#$1)) $((16#$2))"
}

rss_kb() {
  awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"
}

# peak_rss_kb PID: the highest resident size over three seconds (six
# readings). A battle's resident size swings by several MB from frame to
# frame (the drawing's buffers), so the peaks are compared, not one reading.
peak_rss_kb() {
  local peak=0 current i
  for ((i = 0; i < 6; i++)); do
    current=$(rss_kb "$1")
    [ "$current" -gt "$peak" ] && peak=$current
    sleep 0.5
  done
  echo "$peak"
}

# The menu's script: once the start-up logo is gone, SETTING at window
# (350, 700) and its CLOSE at (800, 800), so that the second menu mark tells the menu is
# fully up. The battle's: nothing but an event never reached, so that the
# game logs its marks; its "turn" mark tells that the tanks have landed.
menu_input() {
  echo "130 mouse_move 350 700"
  echo "132 mouse_down"
  echo "133 mouse_up"
  echo "133 wait state:settings"
  echo "0 mouse_move 800 800"
  echo "1 mouse_down"
  echo "2 mouse_up"
}
battle_input() {
  echo "900000 mouse_move 0 0"
}

# flood_phase NAME STATE READY_MARK READY_COUNT: runs the game in STATE until
# its console shows READY_MARK READY_COUNT times, floods it, checks its memory.
flood_phase() {
  local name=$1 state=$2 mark=$3 marks=$4 i port queue before after
  "${name}_input" > "$name-input.txt"
  "$GAME" --headless --frames 1000000 --server "$ADDR" --start "$state" --input "$name-input.txt" \
    > "$name.txt" 2>&1 &
  game_pid=$!
  STARTED_PIDS=("$game_pid")
  for ((i = 0; i < WAIT_LIMIT * 10; i++)); do
    [ "$(grep -acF "[Engine] Mark $mark at" "$name.txt")" -ge "$marks" ] && break
    kill -0 "$game_pid" 2> /dev/null || break
    sleep 0.1
  done
  [ "$(grep -acF "[Engine] Mark $mark at" "$name.txt")" -ge "$marks" ] ||
    { tail -n 20 "$name.txt"; fail "$name: the game never got ready"; }
  read -r port queue <<< "$(udp_socket "$game_pid")"
  [ -n "$port" ] || fail "$name: no UDP socket of the game found"

  # A battle's drawing keeps growing for its first half minute or so (peaks
  # 175 MB at 2 s, 190 MB at 14 s, 200 MB at 60 s, without any traffic): the
  # flood starts once two successive peaks are within 1 MB of each other.
  before=$(peak_rss_kb "$game_pid")
  for ((i = 0; i < WAIT_LIMIT / 3; i++)); do
    after=$(peak_rss_kb "$game_pid")
    [ $((after - before)) -lt 1024 ] && break
    before=$after
  done
  before=$after
  "$FLOOD" --from "$ADDR:7777" --to "127.0.0.1:$port" --count "$COUNT" --size 1024 > "$name-flood.txt" ||
    fail "$name: the flood failed"
  # Everything delivered has been read once the socket's queue is empty.
  for ((i = 0; i < WAIT_LIMIT * 10; i++)); do
    read -r port queue <<< "$(udp_socket "$game_pid")"
    [ "$queue" = 0 ] && break
    sleep 0.1
  done
  [ "$queue" = 0 ] || fail "$name: the game stopped reading its socket"
  after=$(peak_rss_kb "$game_pid")
  echo "$name: resident memory peaks $before kB before, $after kB after $COUNT datagrams of 1 KB" \
    "(growth $((after - before)) kB)"

  kill -TERM "$game_pid"
  wait_for_exit "$game_pid" "$WAIT_LIMIT" || fail "$name: the game did not stop on SIGTERM"
  [ "$EXIT_STATUS" = 0 ] || fail "$name: the game exited with $EXIT_STATUS"
  STARTED_PIDS=()
  [ $((after - before)) -lt "$LIMIT_KB" ] ||
    fail "$name: resident memory grew by $((after - before)) kB, the limit is $LIMIT_KB kB"
}

flood_phase menu menu state:menu 2
expect_line menu.txt "[Network] Inbox full: "
grep -a "Inbox full" menu.txt | tail -n 1
flood_phase battle battle turn 1
echo "ok"
