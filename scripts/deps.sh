# Installs the Debian packages the build and the tests need, only when some
# are missing. Sourced by scripts/play and scripts/test.

KRATERRA_PACKAGES=(
  cmake g++ make pkg-config
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libsdl2-mixer-dev
  libepoxy-dev libegl-dev libegl1 libegl-mesa0 libgl1-mesa-dri libx11-dev libxext-dev
  libsqlite3-dev sqlite3 libsodium-dev
  libpq-dev postgresql
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-league-mono
  xvfb x11-apps
  help2man desktop-file-utils appstream man-db systemd dpkg-dev file lintian
)

kraterra_install_packages() {
  local missing=() package
  for package in "${KRATERRA_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

kraterra_jobs() {
  nproc 2>/dev/null || echo 2
}
