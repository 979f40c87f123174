#!/usr/bin/env bash
# Soak test of online play (not run by CI): N matches, each played to its end
# by two headless games through the lossy proxy and a relay of its own
# (tests/soak/online_lib.sh), P at a time, then one summary:
#
#   tests/soak/soak_online.sh [-n MATCHES] [-p PARALLEL] [-l LOSS] [-d DUP] [-j DELAY_MS] [-r REORDER] [BUILD]
#
# prints each match's line, then pairs (lobbies that paired), finished
# matches (a winner on both screens, the same landscape, one win in the
# database), state mismatches ("[Sync] State mismatch" lines) and false
# disconnects (a lost relay or opponent before the result), and the lobby
# pairing time (median, max). Exits 1 when any match did not finish.
set -eu
matches=10 parallel=3 loss=0.2 dup=0.1 delay=150 reorder=0.05
while getopts "n:p:l:d:j:r:" option; do
  case $option in
    n) matches=$OPTARG ;;
    p) parallel=$OPTARG ;;
    l) loss=$OPTARG ;;
    d) dup=$OPTARG ;;
    j) delay=$OPTARG ;;
    r) reorder=$OPTARG ;;
    *) sed -n '2,13p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
here=$(cd "$(dirname "$0")" && pwd)
KRATERRA_BUILD=$(cd "${1:-${KRATERRA_BUILD:-$here/../../build}}" && pwd)
export KRATERRA_BUILD
source "$here/../e2e/lib.sh"
source "$here/online_lib.sh"
make_run_dir
keep=${KEEP_SOAK_DIR:-}
[ -z "$keep" ] || trap - EXIT

running=0
for ((n = 1; n <= matches; n++)); do
  play_match "$RUN_DIR/match$n" "$loss" "$dup" "$delay" "$reorder" "$((n * 7919 + RANDOM))" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

for ((n = 1; n <= matches; n++)); do
  echo "match $n: $(cat "$RUN_DIR/match$n/summary.txt" 2> /dev/null || echo "no summary")"
done | tee "$RUN_DIR/all.txt"
times=$(sed -n 's/.* pairing_s=\([0-9.]*\) .*/\1/p' "$RUN_DIR/all.txt" | sort -n | tr '\n' ' ')
awk -v loss="$loss" -v dup="$dup" -v delay="$delay" -v times="$times" '
  { for (i = 3; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
    played++
    if (v["pairing_s"] != "-") pairs++
    finished += v["finished"]
    if (v["finished"] == 1 && v["wins_in_db"] != 1) wrongWins++
    mismatches += v["mismatches"]; falseDisconnects += v["false_disconnects"] }
  END {
    n = split(times, t, " ")
    median = n ? (n % 2 ? t[(n + 1) / 2] : (t[n / 2] + t[n / 2 + 1]) / 2) : 0
    printf "loss %s dup %s delay %s ms: played %d, pairs %d, finished %d, mismatches %d, false disconnects %d, " \
           "wrong win counts %d; pairing median %.2f s, max %.2f s\n",
           loss, dup, delay, played, pairs, finished, mismatches, falseDisconnects, wrongWins + 0, median,
           n ? t[n] : 0
    exit finished == played ? 0 : 1
  }' "$RUN_DIR/all.txt"
