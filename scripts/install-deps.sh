#!/usr/bin/env bash
# Installs what the build, the tests and the tools need on Debian 12, only
# what is missing; runs apt-get update only when something has to be
# installed. Works as root, or for a user who may use sudo.
set -euo pipefail
packages=(
  build-essential cmake pkg-config libgtest-dev zlib1g-dev libxml2-dev libssl-dev libisal-dev clang
  # peers the tests compare the reader with and make fixtures with
  zip unzip 7zip libarchive-tools
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "install-deps: these packages are missing: ${missing[*]}" >&2
  echo "install-deps: this needs root, and sudo is not installed. As root, run:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "== installing: ${missing[*]}"
if ! "${as_root[@]}" apt-get update ||
   ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"; then
  echo "install-deps: installing failed. As root (or with sudo), run:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
