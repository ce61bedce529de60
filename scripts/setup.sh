#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the player need, when
# they are missing. As root it runs apt-get; otherwise it prints the line to run.
set -euo pipefail
packages=(build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libncurses-dev libsdl2-dev libsoxr-dev libsndfile1-dev libflac-dev libcli11-dev zlib1g-dev
          tmux clang libclang-rt-14-dev sox procps groff-base abigail-tools
          libsystemd-dev dbus-daemon dbus-bin libglib2.0-bin python3
          libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools gstreamer1.0-plugins-base
          gstreamer1.0-plugins-good gstreamer1.0-plugins-base-apps dpkg-dev file lintian)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "hscplay needs these packages; run as root:" >&2
  echo "  apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
