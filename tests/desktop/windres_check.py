#!/usr/bin/env python3
"""Reads a compiled Windows resource file (.res) and checks the program's resources in it:
the version block, the application manifest and the program icon.

Usage: windres_check.py <plenwick.res> <file version, as 1.2.3.4>"""

import struct
import sys
import xml.etree.ElementTree as ET

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
LANG_EN_US = 0x0409

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def align4(n):
    return (n + 3) & ~3


def read_id(buf, off):
    """A resource type or name: 0xFFFF and a number, or a zero-ended UTF-16 text."""
    if struct.unpack_from("<H", buf, off)[0] == 0xFFFF:
        return struct.unpack_from("<H", buf, off + 2)[0], off + 4
    end = off
    while struct.unpack_from("<H", buf, end)[0] != 0:
        end += 2
    return buf[off:end].decode("utf-16-le"), end + 2


def read_resources(buf):
    resources = []
    off = 0
    while off + 8 <= len(buf):
        data_size, header_size = struct.unpack_from("<II", buf, off)
        rtype, p = read_id(buf, off + 8)
        name, p = read_id(buf, p)
        p = align4(p)
        _data_version, _flags, language = struct.unpack_from("<IHH", buf, p)
        data = buf[off + header_size : off + header_size + data_size]
        if not (data_size == 0 and rtype == 0 and name == 0):
            resources.append((rtype, name, language, data))
        off = align4(off + header_size + data_size)
    return resources


def read_block(buf, off):
    """One VS_VERSIONINFO-style block: (key, value, children, end)."""
    length, value_length, kind = struct.unpack_from("<HHH", buf, off)
    end = off + length
    key_start = off + 6
    key_end = key_start
    while struct.unpack_from("<H", buf, key_end)[0] != 0:
        key_end += 2
    key = buf[key_start:key_end].decode("utf-16-le")
    p = align4(key_end + 2)
    value_bytes = value_length * 2 if kind == 1 else value_length
    raw = buf[p : p + value_bytes]
    value = raw.decode("utf-16-le").rstrip("\0") if kind == 1 else raw
    p = align4(p + value_bytes)
    children = []
    while p < end:
        child = read_block(buf, p)
        children.append(child)
        p = align4(child[3])
    return key, value, children, end


def check_version(data, file_version):
    key, fixed, children, _ = read_block(data, 0)
    check(key == "VS_VERSION_INFO", f"version block key is {key!r}")
    if not check(len(fixed) == 52, "fixed file info missing"):
        return
    (signature, _struc, file_ms, file_ls, prod_ms, prod_ls, flags_mask, flags, file_os,
     file_type, file_subtype, _date_ms, _date_ls) = struct.unpack("<13I", fixed)
    check(signature == 0xFEEF04BD, "fixed file info signature")
    parts = (file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF)
    check(".".join(map(str, parts)) == file_version,
          f"file version is {'.'.join(map(str, parts))}, not {file_version}")
    check((prod_ms >> 16, prod_ms & 0xFFFF, prod_ls >> 16, prod_ls & 0xFFFF) == (1, 0, 0, 0),
          "product version is not 1.0.0.0")
    check(flags_mask == 0 and flags == 0, "file flags are set")
    check(file_os == 0x4, f"file OS is {file_os:#x}, not VOS__WINDOWS32")
    check(file_type == 0x1 and file_subtype == 0, "file type is not VFT_APP")

    blocks = {child[0]: child for child in children}
    check(set(blocks) == {"StringFileInfo", "VarFileInfo"}, f"version blocks: {sorted(blocks)}")
    if "StringFileInfo" in blocks:
        tables = blocks["StringFileInfo"][2]
        check([t[0] for t in tables] == ["040904E4"], f"string tables: {[t[0] for t in tables]}")
        strings = {s[0]: s[1] for t in tables for s in t[2]}
        expected = {
            "FileVersion": file_version,
            "ProductVersion": "1.0.0.0",
            "FileDescription": "Plenwick",
            "InternalName": "Plenwick",
            "OriginalFilename": "Plenwick",
        }
        check(strings == expected, f"version texts are {strings}")
    if "VarFileInfo" in blocks:
        variables = {v[0]: v[1] for v in blocks["VarFileInfo"][2]}
        check(variables.get("Translation") == struct.pack("<HH", 0x0409, 1252),
              f"translation is {variables.get('Translation')!r}")


def local(tag):
    return tag.rsplit("}", 1)[-1]


def check_manifest(data, file_version):
    root = ET.fromstring(data)
    elements = list(root.iter())
    own = [e for e in root if local(e.tag) == "assemblyIdentity"]
    check(len(own) == 1 and own[0].get("name") == "Plenwick"
          and own[0].get("version") == file_version,
          f"the manifest's own identity is {[dict(e.attrib) for e in own]}, not Plenwick {file_version}")
    check(not [e for e in elements if local(e.tag).lower() in ("dpiaware", "dpiawareness")],
          "manifest declares a pixel density awareness")
    levels = [e for e in elements if local(e.tag) == "requestedExecutionLevel"]
    check(len(levels) == 1 and levels[0].get("level") == "asInvoker"
          and levels[0].get("uiAccess") == "false", "execution level is not asInvoker without UI access")
    wanted = {
        "type": "win32",
        "name": "Microsoft.Windows.Common-Controls",
        "version": "6.0.0.0",
        "processorArchitecture": "*",
        "publicKeyToken": "6595b64144ccf1df",
        "language": "*",
    }
    dependencies = [e for e in elements if local(e.tag) == "dependentAssembly"]
    identities = [dict(i.attrib) for d in dependencies for i in d if local(i.tag) == "assemblyIdentity"]
    check(identities == [wanted], f"manifest dependencies are {identities}")


def check_icons(icons, groups):
    check(len(icons) == 1, f"{len(icons)} icon images, not one")
    check([name for name, _ in groups] == ["MAINICON"], f"icon groups: {[n for n, _ in groups]}")
    if icons:
        image = icons[0]
        if check(image[:8] == b"\x89PNG\r\n\x1a\n", "icon image is not a PNG"):
            width, height, depth, colour = struct.unpack_from(">IIBB", image, 16)
            check((width, height, depth, colour) == (256, 256, 8, 6),
                  f"icon image is {width}x{height}, depth {depth}, colour type {colour}")
    if groups:
        group = groups[0][1]
        _reserved, kind, count = struct.unpack_from("<HHH", group, 0)
        check(kind == 1 and count == 1, "icon group does not hold one icon")
        width, height, _colours, _r, _planes, bits = struct.unpack_from("<BBBBHH", group, 6)
        check((width, height, bits) == (0, 0, 32), "icon group entry is not 256x256 at 32 bits")


def main():
    file_version = sys.argv[2]
    with open(sys.argv[1], "rb") as f:
        resources = read_resources(f.read())
    for rtype, name, language, _ in resources:
        check(language == LANG_EN_US, f"resource {rtype}/{name} has language {language:#06x}")
    by_type = {}
    for rtype, name, _, data in resources:
        by_type.setdefault(rtype, []).append((name, data))
    check(set(by_type) == {RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST},
          f"resource types {sorted(map(str, by_type))}")

    versions = by_type.get(RT_VERSION, [])
    if check([n for n, _ in versions] == [1], "no single version block with id 1"):
        check_version(versions[0][1], file_version)
    manifests = by_type.get(RT_MANIFEST, [])
    if check([n for n, _ in manifests] == [1], "no single manifest with id 1"):
        check_manifest(manifests[0][1], file_version)
    check_icons([d for _, d in by_type.get(RT_ICON, [])], by_type.get(RT_GROUP_ICON, []))

    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print(f"{len(resources)} resources checked")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
