#!/usr/bin/env bash
# Installing like a Linux game: the build installed into a temporary prefix
# holds the programs, assets, desktop entry, icons, AppStream metadata, man
# pages and the relay's unit, each accepted by its own checker; the
# installed game runs from another working directory with a fresh HOME and
# keeps its settings in the user's folder; the Debian package builds with the
# libraries the programs link as dependencies, holds nothing a game run in
# the build tree wrote, and lintian finds no error in it.
set -eu
source "$(dirname "$0")/lib.sh"
make_run_dir
# Files this script puts into the build tree, removed when it ends.
PLAYED_FILES=()
trap 'rm -f "${PLAYED_FILES[@]}"; rm -rf "$RUN_DIR"' EXIT

APP_ID=net.kraterra.kraterra
PREFIX="$RUN_DIR/prefix"
cmake --install "$KRATERRA_BUILD" --prefix "$PREFIX" > install.txt 2>&1 || { cat install.txt; fail "install failed"; }

for file in games/kraterra bin/kraterra-relay \
  share/kraterra/buggy-font.ttf share/kraterra/Credits.txt share/kraterra/tanks.png \
  share/kraterra/Audio/BG_Sound.wav share/kraterra/icon.ico \
  share/applications/$APP_ID.desktop share/metainfo/$APP_ID.metainfo.xml \
  share/man/man6/kraterra.6.gz share/man/man8/kraterra-relay.8.gz \
  lib/systemd/system/kraterra-relay.service lib/systemd/system/kraterra-relay@.service share/doc/kraterra/copyright share/doc/kraterra/changelog.gz; do
  [ -f "$PREFIX/$file" ] || fail "not installed: $file"
done
for size in 16 24 32 48 64 128 256; do
  icon="$PREFIX/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png"
  [ "$("$PNGSTAT" "$icon" | awk '{print $1 "x" $2}')" = "${size}x${size}" ] || fail "icon $icon"
  [ "$(png_colours "$icon")" -gt 4 ] || fail "icon $icon is blank"
done
[ ! -e "$PREFIX/share/kraterra/Game_Settings.txt" ] || fail "a settings file was installed"
[ -x "$PREFIX/games/kraterra" ] && [ -x "$PREFIX/bin/kraterra-relay" ] || fail "programs not executable"

# Each checker must accept its file without a word of complaint.
quiet() {
  local out
  out="$("$@" 2>&1)" || { echo "$out"; fail "rejected: $*"; }
  echo "$out"
}
desktop="$PREFIX/share/applications/$APP_ID.desktop"
[ -z "$(quiet desktop-file-validate "$desktop")" ] || fail "desktop-file-validate warns"
grep -qx "Icon=$APP_ID" "$desktop" || fail "the desktop entry does not name the icon"
quiet appstreamcli validate --no-net --pedantic "$PREFIX/share/metainfo/$APP_ID.metainfo.xml" > appstream.txt
grep -q "Validation was successful" appstream.txt || { cat appstream.txt; fail "appstream"; }
grep -q "<launchable type=\"desktop-id\">$APP_ID.desktop</launchable>" "$PREFIX/share/metainfo/$APP_ID.metainfo.xml" \
  || fail "the metadata does not launch the desktop entry"

# The man pages render, and hold every option of the programs' --help.
for page in man6/kraterra.6.gz:games/kraterra man8/kraterra-relay.8.gz:bin/kraterra-relay; do
  file="$PREFIX/share/man/${page%%:*}"
  program="$PREFIX/${page##*:}"
  MANWIDTH=100 man --warnings -l "$file" > page.txt 2> warnings.txt || fail "man -l $file"
  [ ! -s warnings.txt ] || { cat warnings.txt; fail "man warns about $file"; }
  grep -q "^NAME" page.txt || fail "$file has no NAME"
  for option in $("$program" --help | grep -o -- '^  --[a-z-]*'); do
    grep -q -- "$option" page.txt || fail "$file lacks $option"
  done
done

# The unit: verified offline (no running systemd is needed), its man page
# found in the prefix, and its command the installed relay.
unit="$PREFIX/lib/systemd/system/kraterra-relay.service"
grep -qx "ExecStart=$PREFIX/bin/kraterra-relay --db %S/kraterra-relay/leaderboard.db" "$unit" || fail "ExecStart"
[ -z "$(MANPATH="$PREFIX/share/man:" quiet systemd-analyze verify "$unit")" ] || fail "systemd-analyze warns"
for setting in DynamicUser=yes StateDirectory=kraterra-relay Restart=on-failure KillSignal=SIGTERM \
  ProtectSystem=strict NoNewPrivileges=yes; do
  grep -qx "$setting" "$unit" || fail "the unit lacks $setting"
done
# The template of several relays on one host: one instance per port, all of
# them on the one database KRATERRA_RELAY_DB names, each with its own spool.
template="$PREFIX/lib/systemd/system/kraterra-relay@.service"
grep -qx "ExecStart=$PREFIX/bin/kraterra-relay --port %i --spool %S/kraterra-relay/relay-%i.spool \$KRATERRA_RELAY_OPTIONS" \
  "$template" || fail "the template's ExecStart"
[ -z "$(MANPATH="$PREFIX/share/man:" quiet systemd-analyze verify "$template")" ] || fail "systemd-analyze warns about the template"
for setting in DynamicUser=yes User=kraterra-relay StateDirectory=kraterra-relay \
  "Environment=KRATERRA_RELAY_DB=%S/kraterra-relay/leaderboard.db" EnvironmentFile=-/etc/kraterra-relay/relay.env \
  ProtectSystem=strict NoNewPrivileges=yes; do
  grep -qx -- "$setting" "$template" || fail "the template lacks $setting"
done

# The installed game from another working directory with a fresh home: it
# finds its assets next to itself, and a settings change lands in the
# user's folder, never in the installed one.
mkdir -p elsewhere home
cd elsewhere
export HOME="$RUN_DIR/home"
unset XDG_CONFIG_HOME
"$PREFIX/games/kraterra" --help > help.txt
expect_line help.txt "On this machine: assets in $PREFIX/share/kraterra/, settings in $HOME/.config/kraterra/Game_Settings.txt"
XDG_CONFIG_HOME="$RUN_DIR/xdg" "$PREFIX/games/kraterra" --help > help.txt
expect_line help.txt "settings in $RUN_DIR/xdg/kraterra/Game_Settings.txt"

# The settings from the menu with the gamepad: start, four rows down to
# MUTE ALL, south switches it, back closes (saving), back quits.
cat > input.txt <<'SCRIPT'
130 pad_down start
131 pad_up start
140 pad_down dpdown
141 pad_up dpdown
142 pad_down dpdown
143 pad_up dpdown
144 pad_down dpdown
145 pad_up dpdown
146 pad_down dpdown
147 pad_up dpdown
150 pad_down south
151 pad_up south
160 pad_down back
161 pad_up back
170 pad_down back
171 pad_up back
# the menu asks before quitting: south says yes
180 pad_down south
181 pad_up south
SCRIPT
"$PREFIX/games/kraterra" --headless --fixed-dt 0.016 --frames 3000 --input input.txt \
  --screenshot 129:menu.png --screenshot 2000:never.png > console.txt 2>&1 || { cat console.txt; fail "exit code $?"; }
[ ! -e never.png ] || fail "the installed game did not quit on back"
[ "$(png_colours menu.png)" -gt 50 ] || fail "the installed game's menu is blank"
expect_colour menu.png 5 5 0 0 26
expect_colour menu.png 210 380 128 128 128  # MULTIPLAYER
settings="$HOME/.config/kraterra/Game_Settings.txt"
[ -f "$settings" ] || fail "no settings in $settings"
grep -qx "muteall 1" "$settings" || { cat "$settings"; fail "the change did not land in $settings"; }
[ "$(stat -c %a "$HOME/.config/kraterra")" = 700 ] || fail "the settings folder is not private"
[ ! -e "$PREFIX/share/kraterra/Game_Settings.txt" ] || fail "settings written into the installed folder"

# An Assets folder in the working directory still comes first.
cp -r "$PREFIX/share/kraterra" Assets
"$PREFIX/games/kraterra" --help > help.txt
expect_line help.txt "On this machine: assets in Assets/, settings in Assets/Game_Settings.txt"
cd "$RUN_DIR"

# The Debian package, made while the build tree's Assets folder holds what
# a game run there writes (the files are left as they were).
played="$KRATERRA_BUILD/Assets"
for file in Game_Settings.txt Game_Opponent.txt; do
  if [ ! -e "$played/$file" ]; then
    echo "written by a game run" > "$played/$file"
    PLAYED_FILES+=("$played/$file")
  fi
done
(cd "$KRATERRA_BUILD" && cpack -G DEB -B "$RUN_DIR/deb" > "$RUN_DIR/cpack.txt" 2>&1) || { cat cpack.txt; fail "cpack"; }
deb="$(ls deb/kraterra_*.deb)"
dpkg-deb -c "$deb" | awk '{print $6}' > contents.txt
for file in ./usr/games/kraterra ./usr/bin/kraterra-relay ./usr/share/kraterra/buggy-font.ttf \
  ./usr/share/applications/$APP_ID.desktop ./usr/share/metainfo/$APP_ID.metainfo.xml \
  ./usr/share/icons/hicolor/256x256/apps/$APP_ID.png ./usr/share/man/man6/kraterra.6.gz \
  ./usr/lib/systemd/system/kraterra-relay.service ./usr/lib/systemd/system/kraterra-relay@.service \
  ./usr/share/doc/kraterra/copyright \
  ./usr/share/doc/kraterra/changelog.gz; do
  grep -qx -- "$file" contents.txt || fail "the package lacks $file"
done
! grep -E "Game_(Settings|Opponent)\.txt" contents.txt || fail "the package holds files a game run wrote"
[ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "the package's section is not games"
# Errors fail the check; warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$deb" > lintian.txt 2>&1 || { cat lintian.txt; fail "lintian"; }
cat lintian.txt
depends="$(dpkg-deb -f "$deb" Depends)"
for library in libsdl2-2.0-0 libsdl2-image-2.0-0 libsdl2-ttf-2.0-0 libsdl2-mixer-2.0-0 libepoxy0 libsqlite3-0 libpq5; do
  case "$depends" in *"$library"*) ;; *) fail "the package does not depend on $library: $depends" ;; esac
done
mkdir unpacked && dpkg-deb -x "$deb" unpacked
grep -qx "ExecStart=/usr/bin/kraterra-relay --db %S/kraterra-relay/leaderboard.db" \
  unpacked/usr/lib/systemd/system/kraterra-relay.service || fail "the packaged unit does not run /usr/bin/kraterra-relay"
echo "ok"
