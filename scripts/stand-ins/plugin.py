#!/usr/bin/python3
"""Builds the Orbanel.vst3 stand-in with MinGW-w64 and checks its layout.

Usage: plugin.py OUTPUT_PATH

The payload array is sized in two passes so the finished DLL is exactly as
big as the real plug-in; the script fails rather than ship a different size.
"""

import os
import struct
import subprocess
import sys
import tempfile

TARGET_BYTES = 9329152
FIRST_GUESS_PAYLOAD = 9000000
HERE = os.path.dirname(os.path.abspath(__file__))
COMPILER = "x86_64-w64-mingw32-gcc-posix"


def build(payload_bytes, output):
    subprocess.run([COMPILER, "-O2", "-Wall", "-Wextra", "-Werror",
                     "-shared", "-nostdlib", "-s",
                     "-DORBANEL_PAYLOAD_BYTES=%d" % payload_bytes,
                     "-Wl,--entry,DllMain",
                     "-Wl,--subsystem,windows",
                     "-Wl,--no-insert-timestamp",
                     # a fixed base: by default ld derives one from the output name
                     "-Wl,--image-base,0x180000000",
                     "-o", output,
                     os.path.join(HERE, "orbanel.c"),
                     os.path.join(HERE, "orbanel.def")],
                    check=True)
    return os.path.getsize(output)


def read_pe(data):
    """Returns(coff header fields, optional header magic, subsystem,
    sections, export names by ordinal)."""
    assert data[:2] == b"MZ", "no MZ header"
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0", "no PE signature"
    machine, section_count, _, _, _, optional_size, characteristics = \
        struct.unpack_from("<HHIIIHH", data, pe + 4)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    subsystem = struct.unpack_from("<H", data, optional + 68)[0]
    export_rva, _ = struct.unpack_from("<II", data, optional + 112)

    sections = []
    for i in range(section_count):
        entry = optional + optional_size + 40 * i
        name = data[entry:entry + 8].rstrip(b"\0").decode()
        virtual_size, rva, raw_size, raw_pointer = struct.unpack_from("<IIII", data, entry + 8)
        sections.append((name, rva, max(virtual_size, raw_size), raw_pointer, raw_size))

    def offset_of(address):
        for _, rva, span, raw_pointer, _ in sections:
            if rva <= address < rva + span:
                return raw_pointer + address - rva
        raise AssertionError("RVA %#x is in no section" % address)

    exports = {}
    if export_rva:
        base_offset = offset_of(export_rva)
        ordinal_base, _, name_count, _, names_rva, ordinals_rva = \
            struct.unpack_from("<IIIIII", data, base_offset + 16)

        for i in range(name_count):
            name_rva = struct.unpack_from("<I", data, offset_of(names_rva) + 4 * i)[0]
            start = offset_of(name_rva)
            name = data[start:data.index(b"\0", start)].decode()
            index = struct.unpack_from("<H", data, offset_of(ordinals_rva) + 2 * i)[0]
            exports[name] = ordinal_base + index

    return machine, characteristics, magic, subsystem, sections, exports


def check(path):
    with open(path, "rb") as f:
        data = f.read()

    machine, characteristics, magic, subsystem, sections, exports = read_pe(data)
    last_end = max(raw_pointer + raw_size for _, _, _, raw_pointer, raw_size in sections)
    problems = []

    if len(data) != TARGET_BYTES:
        problems.append("size is %d, not %d" % (len(data), TARGET_BYTES))
    if machine != 0x8664 or magic != 0x20B:
        problems.append("not PE32+ x86-64")
    if not characteristics & 0x2000:
        problems.append("not flagged as a DLL")
    if subsystem != 2:
        problems.append("subsystem %d, not Windows GUI" % subsystem)
    if last_end != len(data):
        problems.append("last section ends at %d of %d bytes" % (last_end, len(data)))
    if exports != {"ExitDll": 1, "GetPluginFactory": 2, "InitDll": 3}:
        problems.append("exports are %r" % exports)

    if problems:
        sys.exit("%s: %s" % (path, "; ".join(problems)))

    print("%s: %d bytes, sections %s" % (os.path.basename(path), len(data),
                                          " ".join(s[0] for s in sections)))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: plugin.py OUTPUT_PATH")

    output = sys.argv[1]

    with tempfile.TemporaryDirectory() as scratch:
        trial = os.path.join(scratch, "trial.dll")
        first_size = build(FIRST_GUESS_PAYLOAD, trial)
        # Sections are padded to 512 bytes in the file and both sizes are
        # multiples of that, so growing the array by the difference is exact.
        build(FIRST_GUESS_PAYLOAD + TARGET_BYTES - first_size, output)

    check(output)


if __name__ == "__main__":
    main()
