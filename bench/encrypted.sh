#!/bin/sh
# The encrypted sets: the publication-like tree of the extraction benchmark
# (DATA/src-pub, which extract-bench makes) encrypted by 7-Zip with AES-256
# and with ZipCrypto (password "bench"), made once in DATA and reused.
# Times zipextract -p, "7zz x -p" and "bsdtar --passphrase" into a fresh
# folder (OUT, default DATA/out-encrypted), interleaved over REPS runs, and
# prints the medians and zipextract's ratio to 7-Zip (target: at most 0.8).
#   bench/encrypted.sh DATA ZIPEXTRACT [REPS]
set -eu
data=$(cd "$1" && pwd)
zipextract=$2
reps=${3:-3}
out=${OUT:-$data/out-encrypted}
[ -d "$data/src-pub" ] || { echo "no $data/src-pub: run extract-bench first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {  # run NAME ZIP: one timed extraction, seconds appended to $work/NAME
    rm -rf "$out"
    mkdir -p "$out"
    sync
    start=$(date +%s.%N)
    case $1 in
        zipextract) "$zipextract" -q -p bench "$2" "$out" >/dev/null || echo "  zipextract exited with $?" ;;
        7zz) 7zz x -y -bd -bso0 -bsp0 -pbench -o"$out" "$2" >/dev/null || echo "  7zz exited with $?" ;;
        bsdtar) bsdtar -xf "$2" --passphrase bench -C "$out" || echo "  bsdtar exited with $?" ;;
    esac
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }' >> "$work/$1"
}

median() { sort -n "$work/$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for set in aes256:AES256 zipcrypto:ZipCrypto; do
    name=${set%%:*}
    zip="$data/pub-$name.zip"
    if [ ! -f "$zip" ]; then
        echo "making pub-$name.zip"
        (cd "$data/src-pub" && 7zz a -tzip -bd -bso0 -bsp0 -pbench -mem="${set#*:}" "$zip" .)
    fi
    rm -f "$work"/*
    i=0
    while [ $i -lt "$reps" ]; do
        # Rotate the order so that no tool always runs on a warm cache.
        case $((i % 3)) in
            0) order="zipextract 7zz bsdtar" ;;
            1) order="7zz bsdtar zipextract" ;;
            2) order="bsdtar zipextract 7zz" ;;
        esac
        for tool in $order; do run "$tool" "$zip"; done
        i=$((i + 1))
    done
    z=$(median zipextract)
    s=$(median 7zz)
    b=$(median bsdtar)
    printf 'pub-%s.zip: median of %d\n  zipextract  %6.3f s\n  7zz x       %6.3f s\n  bsdtar -xf  %6.3f s\n' \
        "$name" "$reps" "$z" "$s" "$b"
    awk -v z="$z" -v s="$s" -v b="$b" 'BEGIN { printf "  zipextract / 7zz %.2f (target 0.80), / bsdtar %.2f\n", z / s, z / b }'
done
rm -rf "$out"
