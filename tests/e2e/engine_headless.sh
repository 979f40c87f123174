#!/usr/bin/env bash
# The game run headless end to end: a fixed-length run with a screenshot, an
# input script that leaves through the menu, the quit signals, --help and bad
# options.
set -eu
source "$(dirname "$0")/lib.sh"

game="$KRATERRA_BUILD/kraterra"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r "$KRATERRA_BUILD/Assets" "$work/Assets"
cd "$work"

# Width, height, bit depth and colour type of a PNG from its IHDR chunk.
png_header() {
  local sig
  sig="$(od -An -tx1 -N8 "$1" | tr -d ' \n')"
  [ "$sig" = "89504e470d0a1a0a" ] || fail "$1 is not a PNG"
  local w h depth type
  w=$((16#$(od -An -tx1 -j16 -N4 "$1" | tr -d ' \n')))
  h=$((16#$(od -An -tx1 -j20 -N4 "$1" | tr -d ' \n')))
  depth=$((16#$(od -An -tx1 -j24 -N1 "$1" | tr -d ' \n')))
  type=$((16#$(od -An -tx1 -j25 -N1 "$1" | tr -d ' \n')))
  echo "$w $h $depth $type"
}

echo "== a fixed run of 120 frames writes the screenshot of frame 100"
"$game" --headless --frames 120 --fixed-dt 0.016 --screenshot 100:shot.png > run.log 2>&1 ||
  { cat run.log; fail "the fixed run did not exit 0"; }
[ -f shot.png ] || fail "no screenshot"
[ "$(png_header shot.png)" = "1600 900 8 2" ] || fail "screenshot is $(png_header shot.png), not 1600x900 RGB"

echo "== missing assets give one line each and never stop the run"
if grep -v '^\[' run.log | grep -q .; then
  cat run.log
  fail "output lines without a bracketed tag"
fi

echo "== Esc in the menu ends the program through the normal shut-down"
cat > esc.txt <<'SCRIPT'
# The logo holds the menu for its first two seconds (125 frames of 0.016 s);
# Esc afterwards asks before quitting, and Enter answers yes.
150 key_down 27   # Esc
151 key_up 27
160 key_down 13   # Enter
161 key_up 13
SCRIPT
timeout 120 "$game" --headless --frames 100000 --fixed-dt 0.016 --input esc.txt \
  --screenshot 140:before.png --screenshot 400:after.png > esc.log 2>&1 ||
  { cat esc.log; fail "the Esc run did not exit 0"; }
[ -f before.png ] || fail "the Esc run ended before frame 140"
[ ! -f after.png ] || fail "the Esc run was still going at frame 400"

echo "== a malformed input script stops the start with its line number"
printf '1 key_down 27\n2 key_wiggle 27\n' > bad.txt
set +e
"$game" --headless --frames 10 --fixed-dt 0.016 --input bad.txt > bad.log 2>&1
status=$?
set -e
[ "$status" -eq 2 ] || fail "bad input script exited $status, not 2"
grep -q 'bad.txt line 2' bad.log || { cat bad.log; fail "no line naming bad.txt line 2"; }
[ "$(wc -l < bad.log)" -eq 1 ] || { cat bad.log; fail "more than one line for a bad script"; }

echo "== SIGTERM and SIGINT end a free-running game with exit 0"
for signal in TERM INT; do
  "$game" --headless > "signal-$signal.log" 2>&1 &
  pid=$!
  sleep 2
  kill -"$signal" "$pid"
  wait_for_exit "$pid" 10 || fail "SIG$signal did not end the game"
  [ "$EXIT_STATUS" -eq 0 ] || { cat "signal-$signal.log"; fail "SIG$signal exit status $EXIT_STATUS"; }
done

echo "== --help prints the options; a bad option is one line and a failure"
"$game" --help > help.txt
for option in --headless --frames --fixed-dt --input --screenshot; do
  grep -q -- "$option" help.txt || fail "--help does not mention $option"
done
set +e
"$game" --no-such-option > bad-option.out 2> bad-option.err
status=$?
set -e
[ "$status" -ne 0 ] || fail "a bad option exited 0"
[ "$(wc -l < bad-option.err)" -eq 1 ] || { cat bad-option.err; fail "a bad option did not print one line"; }
[ ! -s bad-option.out ] || fail "a bad option printed to standard output"

echo "PASS"
