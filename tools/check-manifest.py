#!/usr/bin/env python3
"""Checks that Windows programs carry their application manifest.

Reads the PE resource directory of each program given and looks for the RT_MANIFEST resource
with id 1 (the one Windows reads at process creation); prints what its execution level and DPI
settings say. Exits non-zero when a program has none.
"""
import struct
import sys

from pe_image import PeImage

RT_MANIFEST = 24


def entries(data, offset):
    named, ids = struct.unpack_from("<HH", data, offset + 12)
    for i in range(named + ids):
        name, target = struct.unpack_from("<II", data, offset + 16 + 8 * i)
        yield name, target


def manifest(path):
    data = open(path, "rb").read()
    image = PeImage(data)
    resource_rva = image.directory(data, 2)[0]
    if resource_rva == 0:
        return None
    base = image.offset(resource_rva)
    for type_id, type_target in entries(data, base):
        if type_id != RT_MANIFEST or not type_target & 0x80000000:
            continue
        for name_id, name_target in entries(data, base + (type_target & 0x7FFFFFFF)):
            if name_id != 1 or not name_target & 0x80000000:
                continue
            for _, language_target in entries(data, base + (name_target & 0x7FFFFFFF)):
                rva, size = struct.unpack_from("<II", data, base + language_target)
                offset = image.offset(rva)
                return data[offset:offset + size].decode("utf-8")
    return None


def main(paths):
    failed = False
    for path in paths:
        text = manifest(path)
        if text is None:
            print(f"{path}: no application manifest")
            failed = True
            continue
        wanted = ['requestedExecutionLevel level="asInvoker"', "PerMonitorV2",
                  "Microsoft.Windows.Common-Controls", "supportedOS"]
        missing = [w for w in wanted if w not in text]
        if missing:
            print(f"{path}: the manifest lacks {', '.join(missing)}")
            failed = True
        else:
            print(f"{path}: manifest present (asInvoker, PerMonitorV2, Common Controls 6)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
