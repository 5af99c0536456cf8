#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when they are missing;
# with "deb" also those that build and check the Debian package.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libgl-dev
    libbenchmark-dev
    libespeak-ng-dev espeak-ng-data
    libmecab-dev mecab-ipadic-utf8
    fonts-ipafont-gothic fonts-liberation2 fonts-dejavu-core
    xvfb xauth
    clang clang-format libclang-rt-dev xdotool python3
    librsvg2-bin
)
# Building and checking the Debian package.
[ "${1:-}" = deb ] && packages+=(dpkg-dev debhelper lintian desktop-file-utils appstream)
# The soak run speaks into a sound server with a null sink.
[ "${1:-}" = soak ] && packages+=(pulseaudio pulseaudio-utils)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
