#!/usr/bin/env bash
# Installs what the build needs on Debian 12, only what is missing; runs
# apt-get update only when something has to be installed.
set -euo pipefail
packages=(build-essential cmake libgtest-dev zlib1g-dev libxml2-dev libssl-dev pkg-config)
packages+=(libisal-dev)  # ISA-L: the fast inflate and CRC-32 back-end
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "== installing: ${missing[*]}"
  $sudo apt-get update
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi
