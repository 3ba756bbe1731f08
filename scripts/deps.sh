#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
set -euo pipefail
PKGS=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev
  libzip-dev libssl-dev libxcb1-dev libx11-dev libbenchmark-dev
  xvfb xauth trayer x11-utils xdg-utils imagemagick xdotool openbox
  python3 python3-pyftpdlib python3-openssl python3-aiosmtpd python3-cryptography exim4-daemon-light
  pulseaudio
  zip unzip desktop-file-utils
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
