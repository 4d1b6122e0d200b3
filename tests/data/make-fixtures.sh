#!/bin/sh
# Makes the small archives of this folder with real writers: Info-ZIP zip 3.0
# and Python's zipfile. Run from anywhere; it rewrites its own archives (the
# ones named below) in place.
# The tests pin what these writers put in the headers, so re-run it only
# to add a fixture, and check the tests afterwards.
. "$(dirname "$0")/fixture-prologue.sh"

mkdir -p "$work/src/docs"
printf 'hello\n' > "$work/src/café.txt"
printf 'read me\n' > "$work/src/docs/readme.txt"
touch -d '2021-06-15 12:30:44' "$work/src/café.txt" "$work/src/docs/readme.txt" "$work/src/docs"

cd "$work/src"
# A UTF-8 name stored as raw bytes without bit 11, with Info-ZIP's UT and ux
# extra records.
rm -f "$here/infozip-utf8-noflag.zip"
zip -q "$here/infozip-utf8-noflag.zip" café.txt
# Zip64 records forced on every entry (-fz), with a folder entry; an archive
# comment (-z) from standard input.
rm -f "$here/infozip-zip64.zip"
printf 'zip64 archive' | zip -q -X -fz -z "$here/infozip-zip64.zip" docs docs/readme.txt café.txt

python3 - "$here" <<'EOF'
import sys, zipfile
here = sys.argv[1]
when = (2021, 6, 15, 12, 30, 44)

def add(z, name, data, method=zipfile.ZIP_STORED):
    info = zipfile.ZipInfo(name, when)
    info.compress_type = method
    z.writestr(info, data)

# zipfile sets bit 11 on a non-ASCII name and leaves it clear on an ASCII one.
with zipfile.ZipFile(f"{here}/zipfile-utf8-flag.zip", "w") as z:
    add(z, "café.txt", b"hello\n")
    add(z, "docs/readme.txt", b"read me\n" * 20, zipfile.ZIP_DEFLATED)

# An archive comment that holds a complete copy of the end signature with 18
# bytes behind it, so a backward search meets it first.
with zipfile.ZipFile(f"{here}/zipfile-comment-endsig.zip", "w") as z:
    add(z, "a.txt", b"alpha\n")
    z.comment = b"see PK\x05\x06" + bytes(18) + b" end"
EOF
ls -l "$here"/*.zip
