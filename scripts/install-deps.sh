#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
set -euo pipefail
packages=(
  cmake g++ make pkg-config
  qtbase5-dev qttools5-dev-tools qttools5-dev libqt5serialport5-dev
  libusb-1.0-0-dev libqcustomplot-dev libbenchmark-dev libfftw3-dev
  umockdev libumockdev-dev
  xvfb xauth
  fonts-dejavu-extra
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
