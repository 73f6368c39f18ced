#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the panel needs.
# Safe to run again; uses sudo when not root.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
PACKAGES=(
  build-essential cmake pkg-config clang-19 libclang-rt-19-dev llvm-19
  tcl8.6-dev tk8.6-dev libx11-dev
  libyaml-cpp-dev nlohmann-json3-dev libssl-dev libpng-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth x11-utils x11-apps imagemagick
  librsvg2-bin fonts-dejavu-core
  util-linux iproute2 openssl
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
