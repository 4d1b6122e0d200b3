#!/bin/sh
# Makes the split sets that the disk tests read, with Info-ZIP zip 3.0, from
# one small tree: docs/ (a folder entry), docs/readme.txt (deflated),
# noise.bin (pseudo-random, stored, from the first part into the second) and
# notes.txt (deflated, from the second part into the last), all dated 15 June
# 2021 12:30:44 UTC, with an archive comment.
#   book.zip                      the archive in one file, for comparison
#   book.z01 book.z02 book.zip    `zip -s 64k` (parts of 65,536 bytes): the
#     set in its own folder standard/, as Info-ZIP names it
#   classic/book.001 .002 .003    the same parts renamed for classic names
# Re-run only to change a fixture, and check the tests afterwards.
. "$(dirname "$0")/../fixture-prologue.sh"

mkdir -p "$work/src/docs"
python3 - "$work/src" <<'PY'
import random, sys
src = sys.argv[1]
rnd = random.Random(14)
with open(f"{src}/docs/readme.txt", "wb") as f:
    f.write(b"read me\n")
with open(f"{src}/noise.bin", "wb") as f:
    f.write(bytes(rnd.getrandbits(8) for _ in range(90000)))
with open(f"{src}/notes.txt", "wb") as f:
    f.write("".join("line %05d: %s\n" % (i, "".join(rnd.choice("abcdefgh ") for _ in range(40)))
                    for i in range(2400)).encode())
PY
touch -d '2021-06-15 12:30:44' "$work/src/docs/readme.txt" "$work/src/noise.bin" "$work/src/notes.txt" \
    "$work/src/docs"
cd "$work/src"

rm -rf "$here/standard" "$here/classic" "$here/book.zip"
mkdir -p "$here/standard" "$here/classic"
printf 'split set' | zip -q -X -z "$here/book.zip" docs docs/readme.txt noise.bin notes.txt
printf 'split set' | zip -q -X -s 64k -z "$here/standard/book.zip" docs docs/readme.txt noise.bin notes.txt
cp "$here/standard/book.z01" "$here/classic/book.001"
cp "$here/standard/book.z02" "$here/classic/book.002"
cp "$here/standard/book.zip" "$here/classic/book.003"
ls -l "$here"/book.zip "$here"/standard "$here"/classic
