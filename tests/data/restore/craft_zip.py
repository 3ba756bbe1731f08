#!/usr/bin/env python3
"""Writes a Zip archive for the restore tests, then patches its directory.

    craft_zip.py ARCHIVE ENTRIES_JSON [PATCH]

ENTRIES_JSON is a list of [name, text] or [name, text, times] (the text repeated), written
deflated in that order (a name may repeat).
PATCH changes what the central directory says about the last entry:
    small   its size is declared as 10 bytes (the data is far larger)
    huge    its size is declared as 2**50 bytes (Zip64)
    shared  two more entries point at its local header and compressed bytes
"""
import copy
import json
import sys
import warnings
import zipfile


def main():
    archive, entries = sys.argv[1], json.loads(sys.argv[2])
    patch = sys.argv[3] if len(sys.argv) > 3 else ""
    warnings.simplefilter("ignore")  # duplicate names are written on purpose
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text, *times in entries:
            z.writestr(name, text * (times[0] if times else 1))
        # The directory is written on close: change what it will say.
        last = z.filelist[-1]
        if patch == "small":
            last.file_size = 10
        elif patch == "huge":
            last.file_size = 2**50
        elif patch == "shared":
            for name in ("shared-2.bin", "shared-3.bin"):
                twin = copy.copy(last)
                twin.filename = twin.orig_filename = name
                z.filelist.append(twin)
        elif patch:
            sys.exit("unknown patch " + patch)


if __name__ == "__main__":
    main()
