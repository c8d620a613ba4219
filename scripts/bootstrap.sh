#!/usr/bin/env bash
# Installs everything the build and the tests need. Safe to run again: packages already
# present are skipped by apt, and the npm assets are fetched only when missing.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

packages=(
  build-essential cmake ninja-build pkg-config git ccache
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-svg-dev qt6-5compat-dev qt6-httpserver-dev qt6-websockets-dev qt6-l10n-tools
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtquick-shapes
  qml6-module-qtquick-dialogs qml6-module-qtqml qml6-module-qtqml-workerscript
  qml6-module-qtqml-models qml6-module-qt5compat-graphicaleffects qml6-module-qttest
  qml6-module-qtcore qt6-qpa-plugins libqt6svg6
  qcoro-qt6-dev nlohmann-json3-dev liburiparser-dev qtkeychain-qt6-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth x11-utils xdotool openbox libgl1-mesa-dri fonts-dejavu-core
  gnome-keyring dbus dbus-x11 libsecret-tools
  v2ray libxml2-utils nftables libnftables-dev dnsmasq-base iproute2 curl openssl python3 util-linux iputils-ping
  dpkg-dev fakeroot file lintian desktop-file-utils appstream xdg-utils librsvg2-bin trayer binutils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Node.js may come from elsewhere than Debian; only install Debian's when none is there.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Fonts and flag images come from npm packages; the build copies what it needs from here.
"$here/scripts/fetch-assets.sh"
