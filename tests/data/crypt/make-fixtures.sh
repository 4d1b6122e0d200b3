#!/bin/sh
# Makes the encrypted archives of this folder with real writers, and
# expected.tsv: what 7-Zip extracts from each (archive, path, size, CRC-32).
# Needs zip, 7zz and python3. Run from anywhere; it rewrites the files in
# place. Every archive has the password PASS unless its name says "empty"
# (the empty password). 7-Zip salts and seeds afresh on every run, so the
# bytes change each time while the contents stay.
#   infozip-zipcrypto.zip       Info-ZIP zip -P: data descriptors, so the check
#                               byte is the high byte of the DOS time
#   7z-zipcrypto[-stored].zip   7-Zip ZipCrypto: the check byte from the CRC
#   7z-aes{128,192,256}[-stored].zip  7-Zip AES (AE-2: stored CRC 0)
#   7z-empty-zipcrypto-stored.zip, 7z-empty-aes256.zip  the empty password
#   ae1-aes256.zip              7z-aes256.zip patched to AE-1: vendor version
#                               1 and the real CRC-32 in both headers
. "$(dirname "$0")/../fixture-prologue.sh"
export LC_ALL=C.UTF-8

src="$work/src"
mkdir -p "$src/docs"
# notes.txt passes 32 KiB: two input blocks and two output windows.
python3 -c 'import sys; sys.stdout.write("".join("note %05d: the page turns\n" % i for i in range(1400)))' > "$src/notes.txt"
printf 'secret\n' > "$src/small.txt"
printf 'read me\n' > "$src/docs/readme.txt"
: > "$src/empty.txt"
touch -d '2021-06-15 12:30:44' "$src/notes.txt" "$src/small.txt" "$src/docs/readme.txt" "$src/empty.txt" "$src/docs"

cd "$src"
rm -f "$here"/*.zip
files="docs/readme.txt empty.txt notes.txt small.txt"
zip -q -X -P PASS "$here/infozip-zipcrypto.zip" $files
seven() { 7zz a -bd -bso0 -bsp0 -tzip "$@" >/dev/null; }
seven -pPASS -mem=ZipCrypto "$here/7z-zipcrypto.zip" $files
seven -pPASS -mem=ZipCrypto -mx0 "$here/7z-zipcrypto-stored.zip" $files
for s in 128 192 256; do
    seven -pPASS -mem=AES$s "$here/7z-aes$s.zip" $files
    seven -pPASS -mem=AES$s -mx0 "$here/7z-aes$s-stored.zip" $files
done
# An empty answer to 7-Zip's password prompt is the empty password.
echo | seven -p -mem=ZipCrypto -mx0 "$here/7z-empty-zipcrypto-stored.zip" small.txt docs/readme.txt
echo | seven -p -mem=AES256 "$here/7z-empty-aes256.zip" small.txt notes.txt

python3 - "$here" <<'PY'
import struct, sys, zlib
here = sys.argv[1]
data = bytearray(open(f"{here}/7z-aes256.zip", "rb").read())
end = data.rfind(b"PK\x05\x06")
count, cd_size, cd_offset = struct.unpack_from("<HII", data, end + 10)
contents = {}
for name in ("docs/readme.txt", "empty.txt", "notes.txt", "small.txt"):
    contents[name.encode()] = open(name, "rb").read()

def patch_aes_extra(extra_start, extra_len):
    i = extra_start
    while i + 4 <= extra_start + extra_len:
        ident, size = struct.unpack_from("<HH", data, i)
        if ident == 0x9901:
            struct.pack_into("<H", data, i + 4, 1)  # vendor version: AE-1
        i += 4 + size

pos = cd_offset
for _ in range(count):
    name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, pos + 28)
    name = bytes(data[pos + 46:pos + 46 + name_len])
    crc = zlib.crc32(contents[name])
    struct.pack_into("<I", data, pos + 16, crc)
    patch_aes_extra(pos + 46 + name_len, extra_len)
    local = struct.unpack_from("<I", data, pos + 42)[0]
    lname, lextra = struct.unpack_from("<HH", data, local + 26)
    struct.pack_into("<I", data, local + 14, crc)
    patch_aes_extra(local + 30 + lname, lextra)
    pos += 46 + name_len + extra_len + comment_len
open(f"{here}/ae1-aes256.zip", "wb").write(data)
PY

# The expected result is what 7-Zip makes of each archive.
out="$here/expected.tsv"
: > "$out"
for z in "$here"/*.zip; do
    name=$(basename "$z")
    case "$name" in *empty*) pw="" ;; *) pw=-pPASS ;; esac
    rm -rf "$work/x"
    echo | 7zz x -bd -bso0 -bsp0 ${pw:--p} -o"$work/x" "$z" >/dev/null
    python3 - "$work/x" "$name" >> "$out" <<'PY'
import os, sys, zlib
root, name = sys.argv[1], sys.argv[2]
rows = []
for dirpath, dirs, files in os.walk(root):
    for f in files:
        p = os.path.join(dirpath, f)
        data = open(p, "rb").read()
        rows.append((name, os.path.relpath(p, root), str(len(data)), "%08x" % zlib.crc32(data)))
for r in sorted(rows):
    print("\t".join(r))
PY
done
ls -l "$here"/*.zip
