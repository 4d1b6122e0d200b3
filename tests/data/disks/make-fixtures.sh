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
# and, in damaged/, sets whose directory is damaged, from a second tree of
# sixteen stored files f00.bin .. f15.bin (5,000 pseudo-random bytes each):
#   many.z01                      the first part of its `zip -s 64k` set
#     (f00 .. f13, whose local header runs into the last part)
#   duplicate.zip                 its last part (f14, f15, the directory) with
#     the second central header pointing at the first's disk and offset
#   zip64-disk.zip                its last part with a Zip64 end record and
#     locator whose disk numbers are 0x7FFFFFFF
#   disk-ffff.zip                 its last part with f15's start disk 0xFFFF
#     and no Zip64 value for it
#   volume.003                    the last of three `split -b 32k` volumes of
#     the tree's one-file archive (from inside f13 to the end)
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
mkdir -p "$work/many"
python3 - "$work/many" <<'PY'
import random, sys
rnd = random.Random(7)
for i in range(16):
    with open("%s/f%02d.bin" % (sys.argv[1], i), "wb") as f:
        f.write(bytes(rnd.getrandbits(8) for _ in range(5000)))
PY
touch -d '2021-06-15 12:30:44' "$work"/many/*.bin
cd "$work/many"
zip -q -X -s 64k "$work/many.zip" f*.bin
zip -q -X "$work/one.zip" f*.bin
rm -rf "$here/damaged"
mkdir -p "$here/damaged"
cp "$work/many.z01" "$here/damaged/many.z01"
python3 - "$work/many.zip" "$here/damaged" <<'PY'
import struct, sys
last, out = sys.argv[1], sys.argv[2]
base = open(last, "rb").read()
end = base.rfind(b"PK\x05\x06")
count, offset = struct.unpack_from("<H", base, end + 10)[0], struct.unpack_from("<I", base, end + 16)[0]
headers = []
for _ in range(count):
    headers.append(offset)
    offset += 46 + sum(struct.unpack_from("<HHH", base, offset + 28))

def write(name, data):
    with open("%s/%s" % (out, name), "wb") as f:
        f.write(data)

b = bytearray(base)
b[headers[1] + 34:headers[1] + 36] = b[headers[0] + 34:headers[0] + 36]
b[headers[1] + 42:headers[1] + 46] = b[headers[0] + 42:headers[0] + 46]
write("duplicate.zip", b)

b = bytearray(base)
struct.pack_into("<H", b, headers[-1] + 34, 0xFFFF)
write("disk-ffff.zip", b)

this, start, here_count, total, size, cdoffset = struct.unpack_from("<HHHHII", base, end + 4)
record = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0x7FFFFFFF, 0x7FFFFFFF, here_count, total, size,
                     cdoffset)
locator = struct.pack("<IIQI", 0x07064B50, 0x7FFFFFFF, end, 0x80000000)
tail = bytearray(base[end:])
struct.pack_into("<HH", tail, 4, 0xFFFF, 0xFFFF)
write("zip64-disk.zip", base[:end] + record + locator + tail)
PY
split -b 32k -a 1 "$work/one.zip" "$work/volume."
cp "$work/volume.c" "$here/damaged/volume.003"
ls -l "$here"/book.zip "$here"/standard "$here"/classic "$here"/damaged
