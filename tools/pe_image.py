"""A Windows program's headers as the project's checks read them (PE32 and PE32+)."""
import struct


class PeImage:
    """The image base, the data directories and the sections of a program's bytes."""

    def __init__(self, data):
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        count = struct.unpack_from("<H", data, pe + 6)[0]
        optional_size = struct.unpack_from("<H", data, pe + 20)[0]
        optional = pe + 24
        self.wide = struct.unpack_from("<H", data, optional)[0] == 0x20B
        self.base = (struct.unpack_from("<Q", data, optional + 24)[0] if self.wide
                     else struct.unpack_from("<I", data, optional + 28)[0])
        self.directories = optional + (112 if self.wide else 96)
        table = optional + optional_size
        self.sections = []
        for i in range(count):
            vsize, vaddr, rsize, raw = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            self.sections.append((vaddr, max(vsize, rsize), raw))

    def directory(self, data, index):
        """The address and size of a data directory entry."""
        return struct.unpack_from("<II", data, self.directories + 8 * index)

    def offset(self, rva):
        """Where in the file an address lies."""
        for vaddr, size, raw in self.sections:
            if vaddr <= rva < vaddr + size:
                return raw + rva - vaddr
        raise ValueError("address 0x%x lies in no section" % rva)
