#!/bin/sh
# Makes the archives of this folder with real writers (Info-ZIP zip, Python's
# zipfile, 7-Zip, bsdtar) from one small tree, and expected.tsv: what Info-ZIP
# unzip extracts from each archive (type, path, size, CRC-32, modification
# time in Unix seconds; folders without size and time). Needs zip, unzip, 7zz,
# bsdtar and python3. Run from anywhere; it rewrites the files in place.
. "$(dirname "$0")/../fixture-prologue.sh"
export LC_ALL=C.UTF-8

src="$work/src"
python3 - "$src" <<'PY'
import os, random, sys
src = sys.argv[1]
rnd = random.Random(7)
files = {
    "readme.txt": b"read me\n" * 40,
    "empty.txt": b"",
    "data/noise.bin": bytes(rnd.getrandbits(8) for _ in range(40000)),
    "data/text.txt": "".join(f"line {i}\n" for i in range(4000)).encode(),
    "data/deep/nested/leaf.txt": b"leaf\n",
    "caf\u00e9/na\u00efve.txt": b"unicode name\n",
    "\u65e5\u672c.txt": b"cjk name\n",
}
for i, (name, data) in enumerate(sorted(files.items())):
    path = os.path.join(src, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    t = 1623760244 + 86400 * i * 37 + 2 * i  # even seconds, a different day each
    os.utime(path, (t, t))
os.makedirs(os.path.join(src, "empty-folder"))
PY

cd "$src"
rm -f "$here"/*.zip
printf 'an archive comment' | zip -q -r -X -z "$here/infozip-deflated.zip" .
zip -q -r -X -0 "$here/infozip-stored.zip" .
zip -q -r -X -fz "$here/infozip-zip64.zip" .
7zz a -bd -bso0 -tzip -mm=Deflate -mcu=on "$here/7z-deflated.zip" . >/dev/null
7zz a -bd -bso0 -tzip -mx=0 -mcu=on "$here/7z-stored.zip" . >/dev/null
bsdtar -cf "$here/bsdtar-deflated.zip" --format zip .
bsdtar -cf "$here/bsdtar-stored.zip" --format zip --options zip:compression=store .
python3 - "$src" "$here" <<'PY'
import os, sys, time, zipfile
src, here = sys.argv[1], sys.argv[2]
def build(name, method, zip64=False):
    with zipfile.ZipFile(os.path.join(here, name), "w", method) as z:
        z.comment = b"python comment"
        for root, dirs, files in sorted(os.walk(src)):
            dirs.sort()
            rel = os.path.relpath(root, src)
            if rel != ".":
                z.write(root, rel + "/")
            for f in sorted(files):
                p = os.path.join(root, f)
                info = zipfile.ZipInfo.from_file(p, os.path.relpath(p, src))
                info.compress_type = method
                with open(p, "rb") as fh, z.open(info, "w", force_zip64=zip64) as out:
                    out.write(fh.read())
build("python-deflated.zip", zipfile.ZIP_DEFLATED)
build("python-stored.zip", zipfile.ZIP_STORED)
build("python-zip64.zip", zipfile.ZIP_DEFLATED, zip64=True)
PY

# The expected result is what unzip makes of each archive.
out="$here/expected.tsv"
: > "$out"
for z in "$here"/*.zip; do
    name=$(basename "$z")
    rm -rf "$work/x"
    mkdir "$work/x"
    unzip -q -o "$z" -d "$work/x"
    python3 - "$work/x" "$name" >> "$out" <<'PY'
import os, sys, zlib
root, name = sys.argv[1], sys.argv[2]
rows = []
for dirpath, dirs, files in os.walk(root):
    for d in dirs:
        rows.append((name, "d", os.path.relpath(os.path.join(dirpath, d), root), "", "", ""))
    for f in files:
        p = os.path.join(dirpath, f)
        data = open(p, "rb").read()
        rows.append((name, "f", os.path.relpath(p, root), str(len(data)),
                     "%08x" % zlib.crc32(data), str(int(os.stat(p).st_mtime))))
for r in sorted(rows):
    print("\t".join(r))
PY
done
