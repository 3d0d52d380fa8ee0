#!/usr/bin/env python3
"""Checks that Windows programs carry their application manifest.

Reads the PE resource directory of each program given and looks for the RT_MANIFEST resource
with id 1 (the one Windows reads at process creation); prints what its execution level and DPI
settings say. Exits non-zero when a program has none.
"""
import struct
import sys

RT_MANIFEST = 24


def sections(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    count = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    resource_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    table = optional + optional_size
    result = []
    for i in range(count):
        name, vsize, vaddr, rsize, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
        result.append((vaddr, max(vsize, rsize), raw))
    return resource_rva, result


def to_offset(rva, table):
    for vaddr, size, raw in table:
        if vaddr <= rva < vaddr + size:
            return rva - vaddr + raw
    raise ValueError("address outside every section")


def entries(data, offset):
    named, ids = struct.unpack_from("<HH", data, offset + 12)
    for i in range(named + ids):
        name, target = struct.unpack_from("<II", data, offset + 16 + 8 * i)
        yield name, target


def manifest(path):
    data = open(path, "rb").read()
    resource_rva, table = sections(data)
    if resource_rva == 0:
        return None
    base = to_offset(resource_rva, table)
    for type_id, type_target in entries(data, base):
        if type_id != RT_MANIFEST or not type_target & 0x80000000:
            continue
        for name_id, name_target in entries(data, base + (type_target & 0x7FFFFFFF)):
            if name_id != 1 or not name_target & 0x80000000:
                continue
            for _, language_target in entries(data, base + (name_target & 0x7FFFFFFF)):
                rva, size = struct.unpack_from("<II", data, base + language_target)
                offset = to_offset(rva, table)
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
