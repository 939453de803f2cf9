"""The portable zip and the per-user installer.

The zip is read with unzip. The installer runs silently under Wine in a prefix of this test's own;
its Start menu shortcut is read twice: byte by byte against the documented shell-link format by the
parser below, and by Wine's own shell-link object.
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request
import uuid
from pathlib import Path

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', 'tools'))
from wineprefix import WinePrefix  # noqa: E402
import product_identity  # noqa: E402

ARGS = None
IDENTITY = None
UNINSTALL_KEY = r'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Lumirek'
README = 'Прочтите.txt'


def www_files():
    root = Path(ARGS.www)
    return sorted(p.relative_to(root).as_posix() for p in root.rglob('*') if p.is_file())


class PortableZip(unittest.TestCase):
    def test_holds_exactly_the_program_and_the_www_tree(self):
        subprocess.run(['unzip', '-tq', ARGS.portable_zip], check=True, stdout=subprocess.DEVNULL)
        self.assertEqual(Path(ARGS.portable_zip).name, f'Lumirek-{IDENTITY["version"]}-portable.zip')
        names = subprocess.run(['unzip', '-Z1', ARGS.portable_zip], check=True, capture_output=True,
                               text=True).stdout.split()
        files = sorted(n for n in names if not n.endswith('/'))
        folders = sorted(n for n in names if n.endswith('/'))
        self.assertEqual(files, sorted(['Lumirek.exe', README] + ['www/' + f for f in www_files()]))
        self.assertEqual(folders, sorted({'www/' + str(Path(f).parent) + '/' for f in www_files()}
                                         .union({'www/'}) - {'www/./'}))
        with tempfile.TemporaryDirectory() as out:
            subprocess.run(['unzip', '-q', ARGS.portable_zip, '-d', out], check=True)
            self.assertEqual(Path(out, 'Lumirek.exe').read_bytes(), Path(ARGS.exe).read_bytes())
            self.assertEqual(Path(out, README).read_bytes(), Path(ARGS.readme).read_bytes())
            for f in www_files():
                self.assertEqual(Path(out, 'www', f).read_bytes(), Path(ARGS.www, f).read_bytes(), f)


class UserReadme(unittest.TestCase):
    """The Russian guide as Notepad opens it: UTF-8 with a byte-order mark and CRLF line ends."""

    def test_is_utf8_with_bom_and_crlf_and_names_this_version(self):
        data = Path(ARGS.readme).read_bytes()
        self.assertTrue(data.startswith(b'\xef\xbb\xbf'))
        text = data[3:].decode('utf-8')
        self.assertNotIn('\ufeff', text)
        self.assertEqual(text.count('\n'), text.count('\r\n'))
        self.assertNotRegex(text, r'\r(?!\n)')
        self.assertNotIn('@', text)  # every placeholder of the template was filled in
        version = re.search(r'Lumirek-(\d+\.\d+\.\d+)-portable', ARGS.portable_zip).group(1)
        self.assertIn(f'версия {version}', text)
        for topic in ('WebView2', 'SmartScreen', '%APPDATA%\\Lumirek.exe', 'SOUNDS', 'Uninstall.exe',
                      'Снять задачу', 'Подробно', 'СООБЩИТЬ О ПРОБЛЕМЕ'):
            self.assertIn(topic, text)


# ---- The shell-link format, read without any Windows code ----

LINK_CLSID = uuid.UUID('00021401-0000-0000-c000-000000000046')
APP_USER_MODEL_FORMAT = uuid.UUID('9f4c2855-9f79-4b39-a8d0-e1d42de1d5f3')
HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH = 0x1, 0x2, 0x4, 0x8
HAS_WORKING_DIR, HAS_ARGUMENTS, HAS_ICON_LOCATION, IS_UNICODE = 0x10, 0x20, 0x40, 0x80
PROPERTY_STORE_BLOCK = 0xA0000009
VT_LPWSTR = 0x1F


def parse_property_store(data):
    """Serialized property storages: {(format id, property id): (type, value)}."""
    values = {}
    at = 0
    while True:
        (storage_size,) = struct.unpack_from('<I', data, at)
        if storage_size == 0:
            if at + 4 != len(data):
                raise ValueError('bytes after the last property storage')
            return values
        version, format_bytes = struct.unpack_from('<4s16s', data, at + 4)
        if version != b'1SPS':
            raise ValueError(f'storage version {version!r}')
        format_id = uuid.UUID(bytes_le=format_bytes)
        value_at, storage_end = at + 24, at + storage_size
        while True:
            (value_size,) = struct.unpack_from('<I', data, value_at)
            if value_size == 0:
                if value_at + 4 != storage_end:
                    raise ValueError('storage size does not match its values')
                break
            prop_id, reserved, vt, padding = struct.unpack_from('<IBHH', data, value_at + 4)
            if reserved != 0 or padding != 0:
                raise ValueError('reserved bytes are not zero')
            if vt == VT_LPWSTR:
                (count,) = struct.unpack_from('<I', data, value_at + 13)
                text = data[value_at + 17:value_at + 17 + 2 * count].decode('utf-16-le')
                if not text.endswith('\0') or (4 + 2 * count) % 4 and value_size != 9 + 4 + 4 + (2 * count + 3) // 4 * 4:
                    raise ValueError('string is not terminated or not padded')
                if value_size != 9 + 4 + 4 + (2 * count + 3) // 4 * 4:
                    raise ValueError(f'value size {value_size} for {count} characters')
                values[(format_id, prop_id)] = (vt, text[:-1])
            else:
                values[(format_id, prop_id)] = (vt, data[value_at + 13:value_at + value_size])
            value_at += value_size
        at = storage_end


def parse_link(data):
    header_size, clsid, flags = struct.unpack_from('<I16sI', data, 0)
    if header_size != 0x4C or uuid.UUID(bytes_le=clsid) != LINK_CLSID:
        raise ValueError('not a shell link')
    (show,) = struct.unpack_from('<I', data, 0x3C)
    link = {'flags': flags, 'show': show, 'blocks': {}}
    at = 0x4C
    if flags & HAS_ID_LIST:
        (size,) = struct.unpack_from('<H', data, at)
        items, item_at = 0, at + 2
        while True:
            (item_size,) = struct.unpack_from('<H', data, item_at)
            item_at += 2 if item_size == 0 else item_size
            if item_size == 0:
                break
            items += 1
        if item_at != at + 2 + size:
            raise ValueError('ID list size does not match its items')
        link['id_list_items'] = items
        at += 2 + size
    if flags & HAS_LINK_INFO:
        size, header_size, info_flags, volume_at, path_at, network_at, suffix_at = struct.unpack_from('<7I', data, at)
        info = data[at:at + size]
        if info_flags & 1:
            volume_size, drive_type, _, label_at = struct.unpack_from('<4I', info, volume_at)
            if volume_at + volume_size > path_at or label_at != 16:
                raise ValueError('volume description overlaps the path')
            link['drive_type'] = drive_type
            link['local_path_ansi'] = info[path_at:info.index(b'\0', path_at)].decode('latin-1')
        if header_size >= 0x24:
            path_unicode_at, suffix_unicode_at = struct.unpack_from('<2I', info, 28)
            end = path_unicode_at
            while info[end:end + 2] != b'\0\0':
                end += 2
            link['local_path'] = info[path_unicode_at:end].decode('utf-16-le')
            if suffix_unicode_at != end + 2 or info[suffix_unicode_at:suffix_unicode_at + 2] != b'\0\0':
                raise ValueError('common path suffix is not where the path ends')
        at += size
    for flag, name in ((HAS_NAME, 'name'), (HAS_RELATIVE_PATH, 'relative_path'), (HAS_WORKING_DIR, 'working_dir'),
                       (HAS_ARGUMENTS, 'arguments'), (HAS_ICON_LOCATION, 'icon_location')):
        if flags & flag:
            (count,) = struct.unpack_from('<H', data, at)
            width = 2 if flags & IS_UNICODE else 1
            raw = data[at + 2:at + 2 + count * width]
            link[name] = raw.decode('utf-16-le' if width == 2 else 'mbcs' if os.name == 'nt' else 'latin-1')
            at += 2 + count * width
    while True:
        (size,) = struct.unpack_from('<I', data, at)
        if size < 4:
            if size != 0 or at + 4 != len(data):
                raise ValueError('extra data does not end with the terminal block at the end of the file')
            return link
        (signature,) = struct.unpack_from('<I', data, at + 4)
        if signature in link['blocks']:
            raise ValueError(f'block {signature:#x} twice')
        link['blocks'][signature] = data[at + 8:at + size]
        at += size


# ---- Wine in a prefix of this test's own ----

class InstallPrefix(WinePrefix):
    """A new prefix with a HOME and TMPDIR of its own and Wine's desktop kept up between commands."""

    def __init__(self, folder):
        self.folder = Path(folder)
        super().__init__(self.folder / 'prefix')
        self.env.update(TMPDIR=str(self.folder / 'tmp'), HOME=str(self.folder / 'home'))
        for sub in ('tmp', 'home'):
            (self.folder / sub).mkdir(parents=True, exist_ok=True)
        self.keepalive = None

    def start(self):
        self.create()
        subprocess.run(['wineserver', '-w'], env=self.env, check=True)
        subprocess.run(['wineserver', '-p'], env=self.env, check=True)
        # Keeps Wine's desktop process up outside the pipes of the commands below.
        with open(self.folder / 'keepalive.out', 'w') as log:
            self.keepalive = subprocess.Popen(['wine', ARGS.keepalive], env=self.env, stdin=subprocess.DEVNULL,
                                              stdout=log, stderr=subprocess.STDOUT)
        for _ in range(200):
            if 'ready' in (self.folder / 'keepalive.out').read_text():
                return
            time.sleep(0.1)
        raise RuntimeError('the Wine keepalive did not start')

    def stop(self):
        if self.keepalive:
            self.keepalive.kill()
            self.keepalive.wait()
        self.kill()

    @property
    def drive(self):
        return Path(self.drive_c())

    def user_folder(self):
        return next(p for p in (self.drive / 'users').iterdir() if p.name != 'Public' and p.is_dir())

    def command(self, *command, check=True, timeout=120):
        result = self.run(list(command), capture_output=True, timeout=timeout)
        if check and result.returncode != 0:
            raise AssertionError(f'{command} exited with {result.returncode}: {result.stderr.decode(errors="replace")}')
        return result

    def registry_values(self, key):
        result = self.command('reg', 'query', key, check=False)
        if result.returncode != 0:
            return None
        values = {}
        for line in result.stdout.decode('utf-8', errors='replace').splitlines():
            match = re.match(r'^\s{4}(\S+)\s{4}(REG_\w+)\s{4}(.*)$', line.rstrip('\r'))
            if match:
                values[match.group(1)] = match.group(3)
        return values


def wait_until(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.25)
    raise AssertionError(f'timed out waiting for {what}')


class Installer(unittest.TestCase):
    """One silent install, checked step by step, then one silent uninstall. The steps run in order."""

    @classmethod
    def setUpClass(cls):
        if not ARGS.installer:
            raise unittest.SkipTest('no installer was built (makensis missing)')
        cls.scratch = tempfile.mkdtemp(prefix='lum-installer-')
        cls.wine = InstallPrefix(cls.scratch)
        # Class cleanups run even when this set-up fails half way.
        cls.addClassCleanup(shutil.rmtree, cls.scratch, ignore_errors=True)
        cls.addClassCleanup(cls.wine.stop)
        cls.wine.start()
        user = cls.wine.user_folder()
        cls.install_dir = user / 'AppData' / 'Local' / 'Programs' / 'Lumirek'
        cls.shortcut = user / 'AppData' / 'Roaming' / 'Microsoft' / 'Windows' / 'Start Menu' / 'Programs' / 'Lumirek.lnk'
        # The engine keeps its profile here; it is the user's and must survive the uninstall.
        cls.profile = user / 'AppData' / 'Roaming' / 'Lumirek.exe'
        cls.profile.mkdir(parents=True)
        (cls.profile / 'Local State').write_text('{}')
        installer = Path(cls.scratch, Path(ARGS.installer).name)
        shutil.copy(ARGS.installer, installer)
        cls.installer = str(installer)
        cls.install_result = cls.wine.command(cls.installer, '/S', check=False)

    def installed_windows_path(self, *parts):
        return 'C:\\' + '\\'.join(self.install_dir.relative_to(self.wine.drive).parts + parts)

    def test_1_silent_install_puts_the_files_and_the_uninstall_entry_in_place(self):
        self.assertEqual(self.install_result.returncode, 0)
        self.assertEqual((self.install_dir / 'Lumirek.exe').read_bytes(), Path(ARGS.exe).read_bytes())
        installed = sorted(p.relative_to(self.install_dir / 'www').as_posix()
                           for p in (self.install_dir / 'www').rglob('*') if p.is_file())
        self.assertEqual(installed, www_files())
        for f in www_files():
            self.assertEqual((self.install_dir / 'www' / f).read_bytes(), Path(ARGS.www, f).read_bytes(), f)
        self.assertEqual((self.install_dir / README).read_bytes(), Path(ARGS.readme).read_bytes())
        self.assertEqual(sorted(p.name for p in self.install_dir.iterdir()),
                         sorted(['Lumirek.exe', 'Uninstall.exe', 'www', README]))

        entry = self.wine.registry_values(UNINSTALL_KEY)
        self.assertIsNotNone(entry, 'uninstall entry for the current user')
        uninstaller = self.installed_windows_path('Uninstall.exe')
        self.assertEqual(entry['DisplayName'], IDENTITY['product_name'])
        self.assertEqual(entry['DisplayVersion'], IDENTITY['version'])
        self.assertEqual(entry['Publisher'], IDENTITY['company_name'])
        self.assertEqual(entry['InstallLocation'], self.installed_windows_path())
        self.assertEqual(entry['UninstallString'], f'"{uninstaller}"')
        self.assertEqual(entry['QuietUninstallString'], f'"{uninstaller}" /S')
        self.assertEqual(entry['DisplayIcon'], self.installed_windows_path('Lumirek.exe') + ',0')
        self.assertIsNone(self.wine.registry_values(UNINSTALL_KEY.replace('HKCU', 'HKLM')), 'nothing for all users')

    def test_2_the_start_menu_shortcut_carries_the_target_and_the_application_identity(self):
        link = parse_link(self.shortcut.read_bytes())
        exe = self.installed_windows_path('Lumirek.exe')
        self.assertEqual(link['flags'] & (HAS_ID_LIST | HAS_LINK_INFO | IS_UNICODE), HAS_ID_LIST | HAS_LINK_INFO | IS_UNICODE)
        self.assertGreater(link['id_list_items'], 1)
        self.assertEqual((link['local_path'], link['local_path_ansi'], link['drive_type']), (exe, exe, 3))
        self.assertEqual((link['name'], link['working_dir'], link['icon_location'], link['show']),
                         (IDENTITY['window_title'], self.installed_windows_path(), exe, 1))
        store = parse_property_store(link['blocks'][PROPERTY_STORE_BLOCK])
        self.assertEqual(store, {(APP_USER_MODEL_FORMAT, 5): (VT_LPWSTR, IDENTITY['application_id'])})

        # Wine's own link object resolves the item ID list to the installed program.
        lines = self.wine.command(ARGS.read_shortcut, 'C:\\' + '\\'.join(self.shortcut.relative_to(self.wine.drive).parts))
        read = dict(line.split('=', 1) for line in lines.stdout.decode('utf-8').replace('\r', '').splitlines())
        self.assertEqual(read, {'path': exe, 'id_list_path': exe, 'workdir': self.installed_windows_path(), 'description': IDENTITY['window_title'],
                                'icon': exe, 'icon_index': '0', 'arguments': ''})

    def start_in_browser_fallback(self):
        """The installed program under Wine, which has no WebView2: it opens its local address in a
        browser's app mode and serves it without a window. Returns the process and the address."""
        edge = self.wine.drive / 'Program Files (x86)' / 'Microsoft' / 'Edge' / 'Application'
        edge.mkdir(parents=True, exist_ok=True)
        shutil.copy(ARGS.browser_recorder, edge / 'msedge.exe')
        log = edge / 'msedge.exe.log'  # the recorder writes beside itself
        log.unlink(missing_ok=True)
        program = subprocess.Popen(['wine', self.installed_windows_path('Lumirek.exe')], env=self.wine.env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: log.exists() and log.read_text().strip(), 60, 'the browser fallback')
        match = re.search(r'--app="(http://127\.0\.0\.1:\d+/index\.html\?source=windows_app)" --window-size=1320,860',
                          log.read_text())
        self.assertIsNotNone(match, log.read_text())
        return program, match.group(1)

    def stop(self, program):
        if program.poll() is None:
            self.wine.command('taskkill', '/f', '/im', 'Lumirek.exe', check=False)
        program.wait(timeout=30)

    def test_3_the_installed_program_starts_and_a_new_install_ends_it_when_it_has_no_window(self):
        exe = self.installed_windows_path('Lumirek.exe')
        if not ARGS.expect_browser_fallback:
            self.assertEqual(self.wine.command(exe, timeout=60).returncode, 0)
            return
        program, address = self.start_in_browser_fallback()
        try:
            with urllib.request.urlopen(address, timeout=10) as page:
                self.assertEqual(page.read(), Path(ARGS.www, 'index.html').read_bytes())
            # The windowless program is asked to quit, ends normally, and the files are replaced.
            (self.install_dir / 'www' / 'index.html').write_bytes(b'old')
            self.assertEqual(self.wine.command(self.installer, '/S', check=False, timeout=120).returncode, 0)
            self.assertEqual(program.wait(timeout=30), 0)
            self.assertEqual((self.install_dir / 'www' / 'index.html').read_bytes(),
                             Path(ARGS.www, 'index.html').read_bytes())
        finally:
            self.stop(program)

    def test_4_silent_uninstall_removes_what_was_installed_and_keeps_the_profile(self):
        program = None
        if ARGS.expect_browser_fallback:
            # The uninstaller, too, ends a program that serves a browser instead of giving up.
            program, _ = self.start_in_browser_fallback()
        try:
            self.wine.command(self.installed_windows_path('Uninstall.exe'), '/S', check=False)
            # The uninstaller runs on from a copy of itself in the temporary folder.
            wait_until(lambda: not self.install_dir.exists() and self.wine.registry_values(UNINSTALL_KEY) is None,
                       60, 'the uninstaller to finish')
            if program:
                self.assertEqual(program.wait(timeout=30), 0)
        finally:
            if program:
                self.stop(program)
        self.assertFalse(self.shortcut.exists())
        self.assertEqual((self.profile / 'Local State').read_text(), '{}')


def main():
    global ARGS, IDENTITY
    parser = argparse.ArgumentParser()
    parser.add_argument('--identity', required=True, help='product_identity.json of the build')
    parser.add_argument('--portable-zip', required=True)
    parser.add_argument('--installer')
    parser.add_argument('--exe', required=True)
    parser.add_argument('--www', required=True)
    parser.add_argument('--readme', required=True)
    parser.add_argument('--read-shortcut', required=True)
    parser.add_argument('--browser-recorder', required=True)
    parser.add_argument('--keepalive', required=True)
    parser.add_argument('--expect-browser-fallback', action='store_true')
    ARGS, rest = parser.parse_known_args()
    IDENTITY = product_identity.load(ARGS.identity)
    unittest.main(argv=[sys.argv[0], '-v', *rest])


if __name__ == '__main__':
    main()
