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
    locales libc-l10n
)
# The suite runs some of its cases under these system languages (the system's own messages in
# Japanese and Russian, German, French and Russian separators, Arabic and Devanagari digits, a Thai
# time in words).
locales=(de_DE ja_JP ru_RU ar_EG fr_FR hi_IN th_TH)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
for l in "${locales[@]}"; do
    locale -a 2>/dev/null | grep -qix "$l.utf8" || $sudo localedef -i "$l" -f UTF-8 "$l.UTF-8"
done
