#!/bin/sh
# Makes the real writers' archives that the reader's loading tests read:
# Info-ZIP zip 3.0 (plain, with -fz and with -e), Python's zipfile and
# 7-Zip. Every archive holds the same tree: docs/ (a folder entry),
# docs/readme.txt ("read me\n") and notes.txt (2000 bytes, deflated), all
# dated 15 June 2021 12:30:44 UTC. Re-run only to add a fixture, and check
# the tests afterwards.
. "$(dirname "$0")/../fixture-prologue.sh"

mkdir -p "$work/src/docs"
printf 'read me\n' > "$work/src/docs/readme.txt"
python3 -c 'import sys; sys.stdout.write("".join("line %04d of the notes\n" % i for i in range(91))[:2000])' \
    > "$work/src/notes.txt"
touch -d '2021-06-15 12:30:44' "$work/src/docs/readme.txt" "$work/src/notes.txt" "$work/src/docs"
cd "$work/src"

# Entry comments from standard input (-c, one line per entry in the order
# added) and an archive comment (-z, after them).
rm -f "$here/infozip.zip"
printf 'the folder\nreadme comment\nnotes comment\nInfo-ZIP archive\n' |
    zip -q -X -c -z "$here/infozip.zip" docs docs/readme.txt notes.txt

# Zip64 records on every entry (-fz), without comments.
rm -f "$here/infozip-fz.zip"
zip -q -X -fz "$here/infozip-fz.zip" docs docs/readme.txt notes.txt

# Traditional encryption (-e) with the password "secret": zip sets bit 3 and
# writes a data descriptor behind each file, with the real CRC-32 and sizes
# in its local header as well. The encryption header is random: a re-run
# makes other bytes.
rm -f "$here/infozip-encrypted.zip"
zip -q -X -e -P secret "$here/infozip-encrypted.zip" docs docs/readme.txt notes.txt

python3 - "$here" <<'PY'
import sys, zipfile
here = sys.argv[1]
when = (2021, 6, 15, 12, 30, 44)
with zipfile.ZipFile(here + "/python.zip", "w") as z:
    z.comment = b"Python archive"
    d = zipfile.ZipInfo("docs/", when)
    d.external_attr = 0x10
    z.writestr(d, b"")
    r = zipfile.ZipInfo("docs/readme.txt", when)
    r.comment = b"readme comment"
    z.writestr(r, b"read me\n")
    n = zipfile.ZipInfo("notes.txt", when)
    n.compress_type = zipfile.ZIP_DEFLATED
    n.comment = b"notes comment"
    z.writestr(n, open("notes.txt", "rb").read())
PY

rm -f "$here/7zip.zip"
7zz a -tzip -bd -bso0 "$here/7zip.zip" docs notes.txt >/dev/null
