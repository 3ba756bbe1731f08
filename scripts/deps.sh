#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
set -euo pipefail
PKGS=(
  cmake ninja-build ccache g++ clang libclang-rt-14-dev pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev
  libzip-dev libssl-dev libxcb1-dev libx11-dev libbenchmark-dev
  xvfb xauth trayer x11-utils xdg-utils imagemagick xdotool openbox
  python3 python3-pyftpdlib python3-openssl python3-aiosmtpd python3-cryptography exim4-daemon-light
  pulseaudio
  zip unzip desktop-file-utils
  proftpd-core proftpd-mod-crypto libwrap0 libcap2 libpam0g
  nodejs libxml2-utils lintian acl
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  # The mail and FTP servers are started by the tests with configurations of their own: their
  # packages must not start them as services of the machine while they are installed.
  guard=""
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
    $SUDO chmod 755 /usr/sbin/policy-rc.d
    guard=1
  fi
  status=0
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" || status=$?
  [ -z "$guard" ] || $SUDO rm -f /usr/sbin/policy-rc.d
  [ "$status" -eq 0 ] || exit "$status"
fi
# vsftpd for the FTP tests. Like proftpd it provides the FTP server of the system and the two
# cannot be installed together: it is unpacked, not installed, under /opt/vaultwyn-test (never
# set up or started as a service; the tests start it with a configuration of their own).
VSFTPD_DIR=/opt/vaultwyn-test/vsftpd
if [ ! -x /usr/sbin/vsftpd ] && [ ! -x "$VSFTPD_DIR/usr/sbin/vsftpd" ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  tmp=$(mktemp -d)
  chmod 755 "$tmp"
  (cd "$tmp" && $SUDO apt-get download vsftpd)
  $SUDO mkdir -p "$VSFTPD_DIR"
  $SUDO dpkg-deb -x "$tmp"/vsftpd_*.deb "$VSFTPD_DIR"
  rm -rf "$tmp"
fi
