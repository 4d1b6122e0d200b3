#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine for the build (installing only what is
# missing), builds the viewer, packs the sample publication onto it and runs
# it on the headless desktop so that its trace is shown.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake libgtest-dev zlib1g-dev libxml2-dev libssl-dev pkg-config)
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

# OMBREL_BUILD_DIR names another build folder.
build="${OMBREL_BUILD_DIR:-build/release}"
echo "== building"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target ombrel ombrel-pack

# The publication: the sample in samples/ when it is there, else a tiny one
# made here (a placeholder movie and a settings file).
work="$build/sample"
rm -rf "$work"
mkdir -p "$work/publication"
if [ -f samples/SorvantaMain.swf ]; then
  cp -a samples/. "$work/publication/"
else
  echo "== no sample publication in samples/: packing a tiny one made on the fly"
  printf 'FWS\x06' >"$work/publication/SorvantaMain.swf"
  cat >"$work/publication/ExeConfig.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<ExeConfig>
  <ExeCaption>Brimvale sample</ExeCaption>
  <WindowOpenMode>1</WindowOpenMode>
  <WindowOpenWidth>1024</WindowOpenWidth>
  <WindowOpenHeight>768</WindowOpenHeight>
</ExeConfig>
XML
fi
(cd "$work/publication" && cmake -E tar cf ../publication.zip --format=zip -- *)
"$build/ombrel-pack" "$build/ombrel" "$work/publication.zip" "$work/Brimvale"

# What the person at the desktop does, one action a line.
input=$'fscommand "fullscreen" "true"\nkey 27\nclose'
echo "== input"
printf '%s\n' "$input" | sed 's/^/  /'
echo "== trace of $work/Brimvale"
printf '%s\n' "$input" | "$work/Brimvale" | sed 's/^/  /'
