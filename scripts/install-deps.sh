#!/usr/bin/env bash
# Installs the Debian 12 packages the station, its tests and benchmarks need, only when missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev libgl-dev libxcb1-dev
  libsqlcipher-dev sqlcipher libssl-dev
  libjpeg62-turbo-dev libturbojpeg0-dev
  zlib1g-dev libdeflate-dev libisal-dev
  libv4l-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  pigz time
  fonts-arphic-ukai fonts-arphic-uming fontconfig
  desktop-file-utils xdg-user-dirs
  qt6-translations-l10n
  libudev-dev
  libopencv-dev
  poppler-utils
  libpq-dev postgresql openssl
  dpkg-dev fakeroot lintian appstream file librsvg2-bin help2man
  devscripts
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
