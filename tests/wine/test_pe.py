"""The Windows program file itself: PE32+ headers, its own resources byte for
byte, and imports from Windows system DLLs only.

    test_pe.py KorvaneInstaller.exe [korvane.ico]
"""

import os
import struct
import sys

import pefile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from harness import Results  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

program = os.path.abspath(sys.argv[1])
icon_file = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "app", "icons", "korvane.ico")

US_ENGLISH = 0x0409
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24

VERSION_STRINGS = [
    ("CompanyName", "Korvane"),
    ("FileDescription", "Korvane Installer (Orbanel)"),
    ("FileVersion", "1.0.0"),
    ("ProductName", "Korvane Installer (Orbanel)"),
    ("ProductVersion", "1.0.0"),
]

# Signature, structure version, file version MS/LS, product version MS/LS,
# flags mask, flags, OS, type, subtype, date MS/LS.
FIXED_FILE_INFO = (0xFEEF04BD, 0x00010000, 0x00010000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)

MANIFEST = "\r\n".join([
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>',
    '<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">',
    '  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3">',
    '    <security>',
    '      <requestedPrivileges>',
    '        <requestedExecutionLevel level="asInvoker" uiAccess="false" />',
    '      </requestedPrivileges>',
    '    </security>',
    '  </trustInfo>',
    '  <dependency>',
    '    <dependentAssembly>',
    '      <assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0"'
    ' processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*" />',
    '    </dependentAssembly>',
    '  </dependency>',
    '</assembly>',
    '']).encode("utf-8")

# (width and height in the group entry, 0 meaning 256; format; bytes or None)
ICON_IMAGES = [(16, "dib", 1128), (32, "dib", 4264), (48, "dib", 9640), (0, "png", None)]

# Windows' own DLLs; the MinGW runtime (libstdc++, libgcc, winpthread) and
# third-party DLLs such as zlib1 or libpng must not appear.
SYSTEM_DLLS = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "d2d1.dll", "dwmapi.dll", "dwrite.dll",
    "dxgi.dll", "gdi32.dll", "imm32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll",
    "oleaut32.dll", "rpcrt4.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "uxtheme.dll",
    "version.dll", "wininet.dll", "winmm.dll", "ws2_32.dll", "wsock32.dll",
}

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def pad4(data):
    return data + b"\0" * (-len(data) % 4)


def version_node(key, value=b"", value_length=0, text=False, children=()):
    """One node of a version block: header, key, value, then the children,
    each starting on a 4-byte boundary."""
    body = pad4(struct.pack("<HHH", 0, value_length, int(text)) + (key + "\0").encode("utf-16-le")) + value
    for child in children:
        body = pad4(body) + child
    return struct.pack("<H", len(body)) + body[2:]


def expected_version_block():
    strings = [version_node(key, (value + "\0").encode("utf-16-le"), len(value) + 1, True)
               for key, value in VERSION_STRINGS]
    table = version_node("040904E4", text=True, children=strings)
    translation = version_node("Translation", struct.pack("<HH", US_ENGLISH, 0x04E4), 4)
    return version_node("VS_VERSION_INFO", struct.pack("<13I", *FIXED_FILE_INFO), 52, children=[
        version_node("StringFileInfo", text=True, children=[table]),
        version_node("VarFileInfo", text=True, children=[translation])])


def read_resources(pe):
    """{(type, name or id): [(language, bytes)]}"""
    found = {}
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return found
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for entry in kind.directory.entries:
            name = str(entry.name) if entry.name is not None else entry.id
            for language in entry.directory.entries:
                data = pe.get_data(language.data.struct.OffsetToData, language.data.struct.Size)
                found.setdefault((kind.id, name), []).append((language.id, data))
    return found


def read_icon_file(path):
    """[(group-entry fields without the last one, image bytes)] of an .ico file."""
    data = open(path, "rb").read()
    _, _, count = struct.unpack_from("<HHH", data)
    images = []
    for i in range(count):
        fields = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images.append((fields[:7], data[fields[7]:fields[7] + fields[6]]))
    return images


def image_problem(width, form, size, image):
    """What is wrong with one icon image, or None."""
    if form == "dib":
        header = struct.unpack_from("<IiiHH", image) if len(image) >= 16 else None
        if header != (40, width, 2 * width, 1, 32) or len(image) != size:
            return f"not a {width} px 32-bit DIB of {size} bytes with a doubled height: {header}, {len(image)} bytes"
    else:
        ihdr = struct.unpack_from(">IIBB", image, 16) if len(image) >= 26 else None
        if not image.startswith(PNG_SIGNATURE) or ihdr != (256, 256, 8, 6):
            return f"not a 256 x 256 8-bit RGBA PNG: IHDR {ihdr}"
    return None


results = Results("pe")
pe = pefile.PE(program)

header = pe.OPTIONAL_HEADER
for label, actual, expected in [
    ("PE32+", header.Magic, 0x20B),
    ("machine AMD64", pe.FILE_HEADER.Machine, 0x8664),
    ("subsystem Windows GUI", header.Subsystem, 2),
    ("operating-system version 6.0",
     (header.MajorOperatingSystemVersion, header.MinorOperatingSystemVersion), (6, 0)),
    ("subsystem version 6.0", (header.MajorSubsystemVersion, header.MinorSubsystemVersion), (6, 0)),
]:
    results.check(label, actual == expected, f"{actual!r}, expected {expected!r}")

resources = read_resources(pe)
expected_names = ({(RT_VERSION, 1), (RT_MANIFEST, 1), (RT_GROUP_ICON, "IDI_ICON1"), (RT_GROUP_ICON, "IDI_ICON2")}
                  | {(RT_ICON, i) for i in range(1, 9)})
results.check("exactly the version block, the manifest, two icon groups and eight icons",
              set(resources) == expected_names, f"{sorted(resources, key=str)}")
languages = {key: [language for language, _ in entries] for key, entries in resources.items()}
results.check("each resource once, in US English (0x0409)",
              languages and all(found == [US_ENGLISH] for found in languages.values()), f"{languages}")


def resource(kind, name):
    entries = resources.get((kind, name), [])
    return entries[0][1] if entries else b""


version = resource(RT_VERSION, 1)
expected_version = expected_version_block()
results.check("the version block is exactly the five strings, the fixed part and the translation",
              version == expected_version, f"{len(version)} bytes, expected {len(expected_version)}")

fixed = pe.VS_FIXEDFILEINFO[0] if hasattr(pe, "VS_FIXEDFILEINFO") else None
fixed_fields = tuple(getattr(fixed, name, None) for name in (
    "Signature", "StrucVersion", "FileVersionMS", "FileVersionLS", "ProductVersionMS", "ProductVersionLS",
    "FileFlagsMask", "FileFlags", "FileOS", "FileType", "FileSubtype", "FileDateMS", "FileDateLS"))
results.check("fixed part read back: file version 1.0.0.0, product version 0.0.0.0, all else 0",
              fixed_fields == FIXED_FILE_INFO, f"{fixed_fields}")

tables, translations = [], []
for info in getattr(pe, "FileInfo", [[]])[0]:
    for table in getattr(info, "StringTable", []):
        tables.append((table.LangID, [(k.decode(), v.decode()) for k, v in table.entries.items()]))
    for var in getattr(info, "Var", []):
        translations.append(var.entry)
results.check("string table 040904E4 read back with the five values in order",
              tables == [(b"040904E4", VERSION_STRINGS)], f"{tables}")
results.check("translation read back as 0x0409, 0x04E4",
              translations == [{b"Translation": "0x0409 0x04e4"}], f"{translations}")

manifest = resource(RT_MANIFEST, 1)
results.check("the manifest is exactly the expected text, 638 bytes with CR LF",
              manifest == MANIFEST and len(manifest) == 638, f"{len(manifest)} bytes")

icon_pictures = read_icon_file(icon_file)
for group_name, first_id in (("IDI_ICON1", 1), ("IDI_ICON2", 5)):
    group = resource(RT_GROUP_ICON, group_name)
    directory = struct.unpack_from("<HHH", group) if len(group) >= 6 else None
    results.check(f"{group_name} is an icon directory of four images", directory == (0, 1, 4), f"{directory}")
    entries = [struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i) for i in range(4)] if directory else []

    for i, (width, form, size) in enumerate(ICON_IMAGES):
        icon_id = first_id + i
        entry = entries[i] if i < len(entries) else None
        image = resource(RT_ICON, icon_id)
        problem = image_problem(width, form, size, image)
        if entry != (width, width, 0, 0, 1, 32, len(image), icon_id):
            problem = f"group entry {entry}"
        elif i >= len(icon_pictures) or icon_pictures[i] != (entry[:7], image):
            problem = "differs from the build input's picture"
        results.check(f"{group_name} image {i + 1}: icon {icon_id}, {width or 256} px {form.upper()}"
                      f" of {len(image)} bytes, the build input's picture", problem is None, problem or "")

imports = [entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
imports += [entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])]
results.check("every import is a Windows system DLL",
              imports and set(imports) <= SYSTEM_DLLS, f"not system: {sorted(set(imports) - SYSTEM_DLLS)}")

results.finish()
