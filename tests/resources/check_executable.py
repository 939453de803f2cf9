#!/usr/bin/python3
"""Reads the built Lumirek.exe as Windows would and checks what it carries.

Imports: only DLLs that every Windows 10 ships. Resources: icon group 101, the application
manifest and the version block, whose names and version must be the build's product identity.
Size: at most 512 KB (zlib, for voice packs, takes about 70 KB of it).

Usage: check_executable.py Lumirek.exe product_identity.json [build type]
"""
import os
import struct
import sys
import unittest
import xml.etree.ElementTree as ET

import pefile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', 'tools'))
import product_identity  # noqa: E402

EXE, IDENTITY_JSON = sys.argv[1:3]
# The build type: the size limit is that of the stripped release build.
CONFIG = sys.argv[3] if len(sys.argv) > 3 else 'Release'
del sys.argv[1:4]
IDENTITY = product_identity.load(IDENTITY_JSON)

WINDOWS_DLLS = {
    'kernel32.dll', 'user32.dll', 'gdi32.dll', 'shell32.dll', 'shlwapi.dll', 'ole32.dll',
    'oleaut32.dll', 'advapi32.dll', 'comdlg32.dll', 'comctl32.dll', 'ws2_32.dll', 'dwmapi.dll',
    'msvcrt.dll', 'uxtheme.dll', 'version.dll', 'shcore.dll', 'bcrypt.dll', 'crypt32.dll',
}
MAX_EXE_BYTES = 512 * 1024
PNG_SIGNATURE = b'\x89PNG\r\n\x1a\n'
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
ASM = '{urn:schemas-microsoft-com:asm.v1}'
ASM3 = '{urn:schemas-microsoft-com:asm.v3}'
COMPAT = '{urn:schemas-microsoft-com:compatibility.v1}'


def png_header(image):
    """(width, height, bit depth, colour type) from a PNG's signature and leading IHDR chunk."""
    if not image.startswith(PNG_SIGNATURE):
        return None
    length, kind = struct.unpack_from('>I4s', image, 8)
    if (length, kind) != (13, b'IHDR'):
        return None
    return struct.unpack_from('>IIBB', image, 16)


def four_part_version(version):
    """project(VERSION) as a version block holds it: four numbers, missing parts 0."""
    parts = [int(part) for part in version.split('.')]
    return parts + [0] * (4 - len(parts))


def resources(pe, type_id):
    """{name or id: bytes} of the first language of each resource of one type."""
    found = {}
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id != type_id:
            continue
        for named in entry.directory.entries:
            language = named.directory.entries[0]
            data = language.data.struct
            found[named.id] = pe.get_data(data.OffsetToData, data.Size)
    return found


class Executable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(EXE)

    def test_imports_only_windows_dlls(self):
        imported = {entry.dll.decode().lower() for entry in self.pe.DIRECTORY_ENTRY_IMPORT}
        self.assertIn('kernel32.dll', imported)
        self.assertEqual(imported - WINDOWS_DLLS, set(), 'DLLs that Windows does not ship')

    def test_is_a_64_bit_gui_program(self):
        self.assertEqual(self.pe.FILE_HEADER.Machine, 0x8664)
        self.assertEqual(self.pe.OPTIONAL_HEADER.Subsystem, 2)  # IMAGE_SUBSYSTEM_WINDOWS_GUI

    def test_icon_group_101_has_six_sizes_in_32_bit_colour(self):
        groups = resources(self.pe, RT_GROUP_ICON)
        self.assertIn(101, groups)
        group = groups[101]
        reserved, kind, count = struct.unpack_from('<HHH', group, 0)
        self.assertEqual((reserved, kind), (0, 1))
        icons = resources(self.pe, RT_ICON)
        sizes = []
        for i in range(count):
            width, height, _, _, planes, bits, size, icon_id = struct.unpack_from('<BBBBHHIH', group, 6 + 14 * i)
            width, height = width or 256, height or 256
            with self.subTest(size=width):
                self.assertEqual(width, height)
                self.assertEqual(bits, 32)
                image = icons[icon_id]
                self.assertEqual(len(image), size)
                # Old shell views draw the small sizes best from bitmaps; the large ones are PNG.
                if width >= 64:
                    self.assertEqual(png_header(image), (width, height, 8, 6))  # 8-bit RGBA
                else:
                    header_size, bmp_width, bmp_height, _, bmp_bits = struct.unpack_from('<IiiHH', image, 0)
                    self.assertEqual((header_size, bmp_width, bmp_height, bmp_bits), (40, width, 2 * height, 32))
                sizes.append(width)
        self.assertEqual(sorted(sizes), [16, 32, 48, 64, 128, 256])

    @unittest.skipUnless(CONFIG == 'Release', 'only the release build is stripped and built for size')
    def test_release_is_stripped_and_at_most_512_kb(self):
        self.assertEqual(self.pe.FILE_HEADER.PointerToSymbolTable, 0, 'symbols left in the release build')
        self.assertLessEqual(os.path.getsize(EXE), MAX_EXE_BYTES)

    def test_manifest(self):
        manifests = resources(self.pe, RT_MANIFEST)
        self.assertIn(1, manifests)
        root = ET.fromstring(manifests[1])
        identity = root.find(ASM + 'assemblyIdentity')
        version = '.'.join(map(str, four_part_version(IDENTITY['version'])))
        self.assertEqual(identity.attrib, {'name': 'Lumirek.Desktop.App', 'version': version,
                                           'type': 'win32', 'processorArchitecture': '*'})
        self.assertEqual(root.find(ASM + 'description').text, IDENTITY['product_name'])
        dependency = root.find(f'{ASM}dependency/{ASM}dependentAssembly/{ASM}assemblyIdentity')
        self.assertEqual(dependency.get('name'), 'Microsoft.Windows.Common-Controls')
        self.assertEqual(dependency.get('version'), '6.0.0.0')
        level = root.find(f'{ASM3}trustInfo/{ASM3}security/{ASM3}requestedPrivileges/{ASM3}requestedExecutionLevel')
        self.assertEqual(level.attrib, {'level': 'asInvoker', 'uiAccess': 'false'})
        supported = [os.get('Id') for os in root.iter(COMPAT + 'supportedOS')]
        self.assertEqual(supported, ['{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}'])
        self.assertNotIn(b'dpiAware', manifests[1])

    def test_version_block(self):
        major, minor, patch, tweak = four_part_version(IDENTITY['version'])
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (major << 16 | minor, patch << 16 | tweak))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (major << 16 | minor, patch << 16 | tweak))
        self.assertEqual(fixed.FileOS, 0x00040004)  # VOS_NT_WINDOWS32
        self.assertEqual(fixed.FileType, 1)  # VFT_APP
        tables = [table for info in self.pe.FileInfo[0] if info.Key == b'StringFileInfo'
                  for table in info.StringTable]
        self.assertEqual([table.LangID for table in tables], [b'041904b0'])
        strings = {key.decode(): value.decode('utf-8') for key, value in tables[0].entries.items()}
        copyright_line = strings.pop('LegalCopyright')
        self.assertTrue(copyright_line.endswith(IDENTITY['company_name']), copyright_line)
        self.assertEqual(strings, {
            'CompanyName': IDENTITY['company_name'],
            'FileDescription': IDENTITY['window_title'],
            'FileVersion': f'{major}.{minor}.{patch}.{tweak}',
            'InternalName': IDENTITY['product_name'],
            'OriginalFilename': 'Lumirek.exe',
            'ProductName': IDENTITY['product_name'],
            'ProductVersion': IDENTITY['version'],
        })
        translations = [var.entry for info in self.pe.FileInfo[0] if info.Key == b'VarFileInfo'
                        for var in info.Var]
        self.assertEqual(translations, [{b'Translation': '0x0419 0x04b0'}])


if __name__ == '__main__':
    unittest.main(verbosity=2)
