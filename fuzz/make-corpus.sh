#!/bin/sh
# Makes the seed corpus of fuzz_load_directory: a few small archives from
# Info-ZIP zip and Python's zipfile, valid, damaged and Zip64. Run from
# anywhere; it rewrites corpus/ in place.
. "$(dirname "$0")/../tests/data/fixture-prologue.sh"
out="$here/corpus"
rm -f "$out"/*
mkdir -p "$work/src/d" "$out"
printf 'hello\n' > "$work/src/a.txt"
printf 'inner file\n' > "$work/src/d/b.txt"
touch -d '2021-06-15 12:30:44' "$work/src/a.txt" "$work/src/d/b.txt" "$work/src/d"
cd "$work/src"
printf 'a comment\nb comment\narchive comment\n' | zip -q -X -c -z "$out/infozip-comments.zip" a.txt d/b.txt
zip -q -X -fz "$out/infozip-zip64.zip" d d/b.txt a.txt
python3 - "$out" <<'PY'
import io, sys, zipfile
out = sys.argv[1]
def archive(**kw):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", **kw) as z:
        z.comment = b"python"
        z.writestr(zipfile.ZipInfo("x/one.txt", (2021, 6, 15, 12, 30, 44)), b"one " * 30)
        z.writestr(zipfile.ZipInfo("two.txt", (2021, 6, 15, 12, 30, 44)), b"two")
    return buf.getvalue()
valid = archive(compression=zipfile.ZIP_DEFLATED)
open(out + "/python-deflated.zip", "wb").write(valid)
end = valid.rfind(b"PK\x05\x06")
cd = valid.find(b"PK\x01\x02")
# The end record cut in half: rebuilt from the local headers.
open(out + "/cut-end-record.zip", "wb").write(valid[:end + 11])
# A wrong directory offset in the end record.
bad = bytearray(valid); bad[end + 16:end + 20] = (7).to_bytes(4, "little")
open(out + "/wrong-offset.zip", "wb").write(bytes(bad))
# A false extra length in the first central header.
bad = bytearray(valid); bad[cd + 30:cd + 32] = (20).to_bytes(2, "little")
open(out + "/false-extra.zip", "wb").write(bytes(bad))
# Behind an SFX-like stub.
open(out + "/stub.exe", "wb").write(b"MZ" + b"\x90" * 200 + valid)
# Behind a stub longer than the scan's SFX start offset, without end record.
open(out + "/sfx-no-end.exe", "wb").write(b"MZ" + b"\x90" * 15000 + valid[:end])
PY
