"""Reads the Windows version resource (VERSIONINFO) back from a built PE file
(DLL or program) and checks it against the project's version and the file's
name. Reads the bytes itself: PE headers, the resource directory, then the
VS_VERSIONINFO tree.
Usage: version_resource.py FILE --version X.Y --file-name NAME --type dll|app --machine i386|amd64"""

import argparse
import struct
import sys

RT_VERSION = 16
FIXED_SIGNATURE = 0xFEEF04BD
FILE_TYPES = {1: "app", 2: "dll"}  # VFT_APP, VFT_DLL
MACHINES = {0x14C: "i386", 0x8664: "amd64"}
RESOURCE_DIRECTORY = 2  # index of the resource table among the data directories


class Unreadable(Exception):
    pass


def unpack(fmt, data, offset):
    """Unpacks little-endian fields at offset, refusing to read past the end."""
    size = struct.calcsize("<" + fmt)
    if offset < 0 or offset + size > len(data):
        raise Unreadable(f"truncated: {size} bytes wanted at {offset}, file has {len(data)}")
    return struct.unpack_from("<" + fmt, data, offset)


class PeFile:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise Unreadable("no MZ header")
        (pe,) = unpack("I", data, 0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise Unreadable("no PE signature")
        machine, sections, _, _, _, optional_size, _ = unpack("HHIIIHH", data, pe + 4)
        self.machine = MACHINES.get(machine, hex(machine))
        optional = pe + 24
        (magic,) = unpack("H", data, optional)
        # PE32 and PE32+ differ in the width of some fields before the data directories.
        directories = optional + {0x10B: 96, 0x20B: 112}.get(magic, -1)
        if directories < optional:
            raise Unreadable(f"unknown optional header {magic:#x}")
        (count,) = unpack("I", data, directories - 4)
        if count <= RESOURCE_DIRECTORY:
            raise Unreadable("no resource directory")
        self.resource_rva, self.resource_size = unpack("II", data, directories + 8 * RESOURCE_DIRECTORY)
        self.sections = []
        table = optional + optional_size
        for index in range(sections):
            virtual_size, address, raw_size, raw_offset = unpack("IIII", data, table + 40 * index + 8)
            self.sections.append((address, max(virtual_size, raw_size), raw_offset, raw_size))

    def offset(self, rva):
        """The file offset of a relative virtual address, within the bytes a section has in the file."""
        for address, size, raw_offset, raw_size in self.sections:
            if address <= rva < address + size and rva - address < raw_size:
                return raw_offset + (rva - address)
        raise Unreadable(f"address {rva:#x} lies in no section's file bytes")

    def resource(self, type_id):
        """The bytes of the first resource of a type (first name, first language)."""
        if self.resource_rva == 0:
            raise Unreadable("the file has no resources")
        base = self.offset(self.resource_rva)
        entry = self._find(base, base, type_id)
        for _ in range(2):  # name, then language: the first of each
            entry = self._find(base, entry, None)
        rva, size = unpack("II", self.data, entry)
        start = self.offset(rva)
        if start + size > len(self.data):
            raise Unreadable("resource data past the end of the file")
        return self.data[start:start + size]

    def _find(self, base, directory, wanted):
        """Follows the entry with id wanted (or the first entry) of a resource
        directory; returns the file offset of what it points at."""
        named, ids = unpack("HH", self.data, directory + 12)
        for index in range(named + ids):
            name, target = unpack("II", self.data, directory + 16 + 8 * index)
            if wanted is None or (not name & 0x80000000 and name == wanted):
                return base + (target & 0x7FFFFFFF)
        raise Unreadable(f"no resource of type {wanted}" if wanted else "an empty resource directory")


def align4(offset):
    return (offset + 3) & ~3


def utf16z(data, offset, end):
    """A NUL-terminated UTF-16 text at offset; returns it and the offset after the NUL."""
    stop = offset
    while stop + 1 < end and data[stop:stop + 2] != b"\0\0":
        stop += 2
    return data[offset:stop].decode("utf-16-le"), stop + 2


def nodes(data, offset, end):
    """The nodes of a VS_VERSIONINFO tree level: (key, value type, value bytes, children start, node end)."""
    while offset + 6 <= end:
        length, value_length, value_type = unpack("HHH", data, offset)
        if length == 0 or offset + length > end:
            raise Unreadable(f"a version node of {length} bytes does not fit at {offset}")
        node_end = offset + length
        key, after_key = utf16z(data, offset + 6, node_end)
        value_start = align4(after_key)
        # Text values count UTF-16 units, binary ones bytes.
        value_bytes = value_length * 2 if value_type == 1 else value_length
        value = data[value_start:min(value_start + value_bytes, node_end)]
        yield key, value_type, value, align4(value_start + value_bytes), node_end
        offset = align4(node_end)


def version_info(path):
    """Everything the version resource says: the fixed part and the strings."""
    with open(path, "rb") as file:
        pe = PeFile(file.read())
    blob = pe.resource(RT_VERSION)
    top = next(nodes(blob, 0, len(blob)), None)
    if top is None:
        raise Unreadable("an empty version resource")
    key, _, fixed, children, end = top
    if key != "VS_VERSION_INFO":
        raise Unreadable(f"the version resource starts with {key!r}")
    signature, _, file_ms, file_ls, product_ms, product_ls, _, _, _, file_type, _, _, _ = unpack("13I", fixed, 0)
    if signature != FIXED_SIGNATURE:
        raise Unreadable(f"fixed file information signature {signature:#x}")
    numbers = lambda ms, ls: f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
    info = {"Machine": pe.machine, "Fixed.FileVersion": numbers(file_ms, file_ls),
            "Fixed.ProductVersion": numbers(product_ms, product_ls),
            "Fixed.FileType": FILE_TYPES.get(file_type, str(file_type))}
    for key, _, _, start, stop in nodes(blob, children, end):
        if key != "StringFileInfo":
            continue
        for table, _, _, table_start, table_stop in nodes(blob, start, stop):
            for name, _, value, _, _ in nodes(blob, table_start, table_stop):
                info[name] = value.decode("utf-16-le").split("\0")[0]
            info["StringTable"] = table
    return info


def problems(path, version, file_name, file_type, machine):
    """What differs from the expected resource; empty when it is right."""
    try:
        info = version_info(path)
    except (Unreadable, OSError) as failure:
        return [f"{path}: no readable version resource: {failure}"], {}
    four = ".".join((version.split(".") + ["0"] * 4)[:4])
    expected = {"Machine": machine, "Fixed.FileVersion": four, "Fixed.ProductVersion": four,
                "Fixed.FileType": file_type, "FileVersion": version, "ProductVersion": version,
                "ProductName": "Ambrelt", "OriginalFilename": file_name}
    found = [f"{path}: {key} is {info.get(key)!r}, expected {value!r}"
             for key, value in expected.items() if info.get(key) != value]
    found += [f"{path}: {key} is empty" for key in ("FileDescription", "LegalCopyright") if not info.get(key)]
    return found, info


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("--version", required=True)
    parser.add_argument("--file-name", required=True)
    parser.add_argument("--type", choices=("dll", "app"), required=True)
    parser.add_argument("--machine", choices=sorted(MACHINES.values()), required=True)
    args = parser.parse_args()
    found, info = problems(args.file, args.version, args.file_name, args.type, args.machine)
    for key, value in info.items():
        print(f"{key}: {value}")
    for problem in found:
        print(f"FAIL: {problem}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
