#!/usr/bin/env bash
# Installs the Debian packages that Velloq needs to build, run and test,
# skipping those already installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-multimedia-dev
  sound-theme-freedesktop gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  libboost-context-dev libpcre2-dev libplist-dev zlib1g-dev libsodium-dev libssl-dev libxxhash-dev
  libavahi-compat-libdnssd-dev libavahi-client-dev avahi-daemon iproute2 util-linux
  libgtest-dev libgmock-dev
  clang libclang-rt-14-dev clang-format
  xvfb xauth dbus-daemon openbox xdotool x11-utils
  dpkg-dev appstream desktop-file-utils lintian
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo=""
if [[ $(id -u) -ne 0 ]]; then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
