#!/bin/sh
# Builds zipextract and the benchmark (RelWithDebInfo), installs the peers it
# compares with, and runs it, then the encrypted sets (bench/encrypted.sh). The data is made once, in DATA (default
# build/bench-data), and reused by later runs.
#   bench/run.sh [DATA] [extra extract-bench options, e.g. --reps 5]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-$root/build/bench-data}
[ $# -gt 0 ] && shift
need=""
command -v unzip >/dev/null || need="$need unzip"
command -v zip >/dev/null || need="$need zip"
command -v bsdtar >/dev/null || need="$need libarchive-tools"
if [ -n "$need" ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $need
fi
build=${BUILD:-$root/build/bench}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target zipextract extract-bench
"$build/bench/extract-bench" --data "$data" --zipextract "$build/zipextract" "$@"
# The encrypted sets (AES-256 and ZipCrypto, against 7-Zip and bsdtar).
command -v 7zz >/dev/null || { apt-get update -qq; DEBIAN_FRONTEND=noninteractive apt-get install -y -qq 7zip; }
"$root/bench/encrypted.sh" "$data" "$build/zipextract"
