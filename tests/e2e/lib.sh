# Shared helpers of the end-to-end scripts (sourced, not a test itself).
# KRATERRA_BUILD is the build directory under test.

: "${KRATERRA_BUILD:?KRATERRA_BUILD must name the build directory}"
GAME="$KRATERRA_BUILD/kraterra"
RELAY="$KRATERRA_BUILD/kraterra-relay"
PNGSTAT="$KRATERRA_BUILD/tests/pngstat"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
unset DISPLAY WAYLAND_DISPLAY

# A scratch directory holding a copy of the generated assets; the game runs
# there so the settings it writes stay out of the build.
make_run_dir() {
  RUN_DIR="$(mktemp -d "${TMPDIR:-/tmp}/kraterra-e2e.XXXXXX")"
  cp -r "$KRATERRA_BUILD/Assets" "$RUN_DIR/Assets"
  rm -f "$RUN_DIR/Assets/Game_Settings.txt"
  trap 'rm -rf "$RUN_DIR"' EXIT
  cd "$RUN_DIR"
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
