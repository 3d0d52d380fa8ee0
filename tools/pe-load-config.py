#!/usr/bin/env python3
"""Points a Windows program's load configuration entry at its _load_config_used structure.

GNU ld of these machines fills no load configuration entry; the program defines the structure
(src/ui/win32/load_config.cpp) and this sets the data directory entry 10 to the structure's
address and size, taken from the symbol table (before the program is stripped).

  pe-load-config.py set PROGRAM NM      writes the entry
  pe-load-config.py check PROGRAM...    prints each program's dependent-load flags; exits non-zero
                                        when one has no load configuration or other flags than
                                        the system folder (0x800)
"""
import struct
import subprocess
import sys

from pe_image import PeImage

LOAD_CONFIG = 10
SEARCH_SYSTEM32 = 0x800


def set_entry(program, nm):
    symbols = subprocess.run([nm, program], capture_output=True, text=True, check=True).stdout
    addresses = [int(line.split()[0], 16) for line in symbols.splitlines()
                 if line.split()[-1:] in (["_load_config_used"], ["__load_config_used"])]
    if len(addresses) != 1:
        sys.exit("pe-load-config: %s defines no _load_config_used" % program)
    with open(program, "rb") as f:
        data = bytearray(f.read())
    image = PeImage(data)
    rva = addresses[0] - image.base
    size = struct.unpack_from("<I", data, image.offset(rva))[0]
    struct.pack_into("<II", data, image.directories + LOAD_CONFIG * 8, rva, size)
    with open(program, "wb") as f:
        f.write(data)


def dependent_load_flags(program):
    with open(program, "rb") as f:
        data = f.read()
    image = PeImage(data)
    rva, size = image.directory(data, LOAD_CONFIG)
    field = 0x4E if image.wide else 0x36
    if rva == 0 or size < field + 2:
        return None
    return struct.unpack_from("<H", data, image.offset(rva) + field)[0]


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "set":
        set_entry(sys.argv[2], sys.argv[3])
        return 0
    if len(sys.argv) >= 3 and sys.argv[1] == "check":
        failed = False
        for program in sys.argv[2:]:
            flags = dependent_load_flags(program)
            shown = "none" if flags is None else "0x%x" % flags
            print("%s: dependent-load flags %s" % (program, shown))
            failed = failed or flags != SEARCH_SYSTEM32
        return 1 if failed else 0
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
