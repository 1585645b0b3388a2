#!/usr/bin/env bash
# Installs the Debian packages the build (and, with --tests, the test suite)
# needs, only those that are missing. Run as root on Debian 12.
set -euo pipefail

packages=(g++ cmake make pkg-config
  libwebkit2gtk-4.1-dev libgtk-3-dev libsoup-3.0-dev libbrotli-dev
  nlohmann-json3-dev libdbus-1-dev)
[[ "${1:-}" == "--tests" ]] && packages+=(libgtest-dev xvfb xauth libx11-dev dbus-daemon)
[[ "${1:-}" == "--bench" ]] && packages+=(libgtest-dev xvfb xauth libx11-dev libbenchmark-dev inotify-tools)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
