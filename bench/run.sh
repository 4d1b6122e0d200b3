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
# As scripts/install-deps.sh does: as root directly, else through sudo, else
# it says what to run as root.
if [ -n "$need" ]; then
    if [ "$(id -u)" -eq 0 ]; then
        as_root=""
    elif command -v sudo >/dev/null 2>&1; then
        as_root=sudo
    else
        echo "bench: these packages are missing:$need" >&2
        echo "bench: this needs root, and sudo is not installed. As root, run:" >&2
        echo "  apt-get update && apt-get install -y$need" >&2
        exit 1
    fi
    if ! $as_root apt-get update -qq ||
       ! $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $need; then
        echo "bench: installing failed. As root (or with sudo), run:" >&2
        echo "  apt-get update && apt-get install -y$need" >&2
        exit 1
    fi
fi
build=${BUILD:-$root/build/bench}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target zipextract ombrel ombrel-pack extract-bench
out=${OUT:-}
[ -z "$out" ] && [ -d /dev/shm ] && [ -w /dev/shm ] && out=/dev/shm/ombrel-bench
"$build/bench/extract-bench" --data "$data" ${out:+--out "$out"} --zipextract "$build/zipextract" \
    --viewer "$build/ombrel" --pack "$build/ombrel-pack" "$@"
# The encrypted sets (AES-256 and ZipCrypto, against 7-Zip and bsdtar), into
# the same tmpfs.
OUT=${out:+$out/encrypted} "$root/bench/encrypted.sh" "$data" "$build/zipextract"
