#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine for the build (installing only what is
# missing), builds the viewer and its tools (ombrel, ombrel-pack, zipextract),
# packs the sample publication onto the viewer and runs it on the headless
# desktop so that its trace is shown.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# OMBREL_BUILD_DIR names another build folder. The programs are a Release
# build without debug information: the viewer's bytes go into every book.
build="${OMBREL_BUILD_DIR:-build/release}"
echo "== building"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target ombrel ombrel-pack zipextract
echo "== built: $build/ombrel (the viewer), $build/ombrel-pack, $build/zipextract"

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
# The archive stores each file's date; the copies get one fixed date so that
# the dates the viewer restores can be told apart from the time of the run.
find "$work/publication" -exec touch -d '2024-05-17 10:30:00' {} +
(cd "$work/publication" && cmake -E tar cf ../publication.zip --format=zip -- *)
"$build/ombrel-pack" "$build/ombrel" "$work/publication.zip" "$work/Brimvale"

# The common application-data folder of this run, so that nothing outside the
# build folder is touched.
data="$(cd "$work" && pwd)/programdata"
product="$data/Tarvick/Brimvale"
unpack="$product/Ombrel"

# What the person at the desktop does, one action a line.
input=$'fscommand "fullscreen" "true"\nkey 27\nclose'

echo "== trace of $work/Brimvale (PROGRAMDATA=$data)"
# The viewer runs beside the script: its trace is read up to the first show,
# the folders are looked at, then the input is sent. Bash drops the coprocess's
# descriptors when it ends, so the script reads and writes copies of them.
coproc VIEWER { PROGRAMDATA="$data" exec "$work/Brimvale"; }
viewer=$VIEWER_PID
exec {trace}<&"${VIEWER[0]}" {actions}>&"${VIEWER[1]}"
while IFS= read -r line <&"$trace"; do
  echo "  $line"
  [[ $line == "window frmOmbrel shown"* ]] && break
done

echo "== while it runs"
echo "  unpack folder $unpack:"
if [ -d "$unpack" ]; then
  (cd "$unpack" && find . -type f -printf '    %TY-%Tm-%Td %TH:%TM:%.2TS  %P\n' | sort -k3)
else
  echo "    (not there)"
fi
if [ -e "$work/Brimvale.KVB" ]; then echo "  archive copy: still there"; else echo "  archive copy: gone"; fi

echo "== input"
printf '%s\n' "$input" | sed 's/^/  /'
printf '%s\n' "$input" >&"$actions"
exec {actions}>&-
echo "== trace after the input"
while IFS= read -r line <&"$trace"; do echo "  $line"; done
exec {trace}<&-
wait "$viewer"

echo "== after close"
if [ -e "$unpack" ]; then echo "  unpack folder: still there"; else echo "  unpack folder: gone"; fi
if [ -d "$product" ]; then echo "  product folder $product: stays"; else echo "  product folder: missing"; fi
