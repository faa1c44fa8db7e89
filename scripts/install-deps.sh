#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test Tessaro and Corvane.
set -euo pipefail
packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libqt6network6 libqt6printsupport6 libgl-dev
    libsodium-dev libxcb1-dev libbenchmark-dev
    python3 python3-aiosmtpd
    fonts-liberation2
    xdg-utils desktop-file-utils
    xvfb openbox x11-utils xdotool
    clang-format
    strace
    acl
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
