#!/bin/sh
# Builds zipextract, the viewer and the benchmark (RelWithDebInfo), installs
# the peers it compares with, and runs it. The data is made once, in DATA
# (default build/bench-data), and reused by later runs; the output goes to a
# tmpfs where there is one (OUT, default /dev/shm/ombrel-bench). The encrypted sets follow
# (bench/encrypted.sh).
#   bench/run.sh [DATA] [extra extract-bench options, e.g. --reps 5]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-$root/build/bench-data}
[ $# -gt 0 ] && shift
need=""
command -v unzip >/dev/null || need="$need unzip"
command -v zip >/dev/null || need="$need zip"
command -v bsdtar >/dev/null || need="$need libarchive-tools"
command -v 7zz >/dev/null || need="$need 7zip"
if [ -n "$need" ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $need
fi
build=${BUILD:-$root/build/bench}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target zipextract ombrel ombrel-pack extract-bench
out=${OUT:-}
[ -z "$out" ] && [ -d /dev/shm ] && [ -w /dev/shm ] && out=/dev/shm/ombrel-bench
"$build/bench/extract-bench" --data "$data" ${out:+--out "$out"} --zipextract "$build/zipextract" \
    --viewer "$build/ombrel" --pack "$build/ombrel-pack" "$@"
# The encrypted sets (AES-256 and ZipCrypto, against 7-Zip and bsdtar).
"$root/bench/encrypted.sh" "$data" "$build/zipextract"
