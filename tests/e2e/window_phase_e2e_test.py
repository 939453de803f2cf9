#!/usr/bin/env python3
"""The shipped Lumirek.exe end to end under Wine: its own loader finds the development engine
registered in the prefix, the engine shows the pages in Debian's Chromium, and the page's own
scripts call the native functions. The test drives the page through the browser's DevTools
endpoint, as a user's clicks would call the same functions.

Usage: window_phase_e2e_test.py Lumirek.exe RUNTIME_FOLDER window_probe.exe recorder.exe WWW
                                MIRROR1 MIRROR2 MIRROR3 MIRROR4 WORK_DIR
"""
import base64
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', 'tools'))
from devtools import DevToolsError, PageSession, page_targets  # noqa: E402
from linux_processes import browsers_on_profile, command_line  # noqa: E402
from wineprefix import WinePrefix, wait_for  # noqa: E402

(LUMIREK_EXE, RUNTIME, PROBE_EXE, RECORDER_EXE, WWW, MIRROR1, MIRROR2, MIRROR3, MIRROR4, WORK) = sys.argv[1:11]
del sys.argv[1:11]

TITLE = 'Lumirek — ИИ-озвучка пультов EdgeTX / OpenTX'
CARD_LABEL = 'Пульт "TX16S"'
prefix = WinePrefix(os.path.join(WORK, 'prefix'))
MEDIA = os.path.join(WORK, 'media')
SHARE = os.path.join(prefix.path, 'dosdevices', 'unc', 'lum-host', 'share')


def windows_path(linux_path):
    return 'Z:' + linux_path.replace('/', '\\')


def setUpModule():
    """The prefix through the shared set-up, the engine registered, a card and a fixed disk
    mapped, and recorders standing in for the web browser and Explorer. Its windows are managed,
    as on a desktop: a second start brings the first window to the foreground through it."""
    prefix.create(managed_windows=True)
    subprocess.run([prefix.setup_script, 'install-engine', prefix.path, RUNTIME], env=prefix.env, check=True)
    shutil.rmtree(MEDIA, ignore_errors=True)
    os.makedirs(os.path.join(MEDIA, 'card', 'SOUNDS', 'ru'))
    os.makedirs(os.path.join(MEDIA, 'disk'))
    with open(os.path.join(MEDIA, 'card', '.windows-label'), 'w', encoding='utf-8') as label:
        label.write(CARD_LABEL)
    for letter, kind, folder in (('e', 'floppy', 'card'), ('f', 'hd', 'disk')):
        link = os.path.join(prefix.path, 'dosdevices', letter + ':')
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(os.path.join(MEDIA, folder), link)
        prefix.reg_add(r'HKLM\Software\Wine\Drives', letter + ':', 'REG_SZ', kind)
    recorders = prefix.drive_c('recorders')
    os.makedirs(recorders, exist_ok=True)
    for name in ('browser.exe', 'explorer.exe'):
        shutil.copy(RECORDER_EXE, os.path.join(recorders, name))
    handlers = [(r'HKCR\http\shell\open\command', r'"C:\recorders\browser.exe" "%1"'),
                (r'HKCR\https\shell\open\command', r'"C:\recorders\browser.exe" "%1"'),
                (r'HKCR\Folder\shell\explore\command', r'"C:\recorders\explorer.exe" /explore "%1"')]
    for key, command in handlers:
        prefix.run(['reg', 'add', key, '/ve', '/t', 'REG_SZ', '/d', command, '/f'],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    # Wine answers \\lum-host\share from this folder: whatever reached that share shows here.
    os.makedirs(SHARE, exist_ok=True)
    prefix.kill()  # drives and their labels are read when the server starts


def recorded(name):
    path = prefix.drive_c('recorders', name + '.log')
    if not os.path.exists(path):
        return ''
    with open(path, encoding='utf-8') as log:
        return log.read()


def install_program(folder, with_www):
    shutil.rmtree(prefix.drive_c(folder), ignore_errors=True)
    os.makedirs(prefix.drive_c(folder))
    shutil.copy(LUMIREK_EXE, prefix.drive_c(folder, 'Lumirek.exe'))
    if with_www:
        shutil.copytree(WWW, prefix.drive_c(folder, 'www'))
    return 'C:\\' + folder + '\\Lumirek.exe'


def profile_folder():
    users = [u for u in os.listdir(prefix.drive_c('users')) if u != 'Public']
    return prefix.drive_c('users', users[0], 'AppData', 'Roaming', 'Lumirek.exe', 'EBWebView')


def engine_log():
    path = os.path.join(profile_folder(), 'engine.log')
    if not os.path.exists(path):
        return ''
    with open(path, encoding='utf-8') as log:
        return log.read()


def browser_processes():
    """Linux processes that run a browser on the program's profile."""
    return browsers_on_profile(profile_folder())


def read_text(path):
    if not os.path.exists(path):
        return ''
    with open(path, encoding='utf-8') as text:
        return text.read()


def probe(*args):
    result = prefix.run([PROBE_EXE, *args], capture_output=True, timeout=60)
    return result.returncode, result.stdout.decode('utf-8', 'replace').strip()


def window_state():
    code, text = probe('state', TITLE)
    return dict(item.split('=', 1) for item in text.split()) if code == 0 else None


class RunningProgram:
    """Lumirek.exe started in the prefix; its page found through the browser's endpoint."""

    def __init__(self, program, env=None):
        for name in ('DevToolsActivePort', 'engine.log'):
            path = os.path.join(profile_folder(), name)
            if os.path.exists(path):
                os.remove(path)
        self.process = prefix.start([program], env=env or prefix.env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        self.port = None

    def devtools_port(self):
        def read_port():
            try:
                with open(os.path.join(profile_folder(), 'DevToolsActivePort')) as text:
                    return int(text.readline())
            except (OSError, ValueError):
                return None
        self.port = self.port or wait_for(read_port, timeout=60)
        if not self.port:
            raise AssertionError('the engine started no browser; engine log:\n' + engine_log())
        return self.port

    def page(self, address_pattern, timeout=60):
        """A session with the page whose address matches, once the page's bridge is there."""
        port = self.devtools_port()
        target = wait_for(lambda: next((t for t in page_targets(port) if re.match(address_pattern, t['url'])), None),
                          timeout=timeout)
        if not target:
            raise AssertionError(f'no page at {address_pattern}: {[t["url"] for t in page_targets(port)]}')
        session = PageSession(target['webSocketDebuggerUrl'])
        ready = wait_for(lambda: session.evaluate("typeof window.lumWinOpenSoundsFolder === 'function'"),
                         timeout=timeout)
        if not ready:
            raise AssertionError('the page has no native functions')
        return session

    def wait(self, timeout=60):
        return self.process.wait(timeout=timeout)

    def end(self):
        """Ends the program; the engine's watcher then ends its browser."""
        if self.process.poll() is None:
            prefix.kill()
            self.process.wait(timeout=30)
        wait_for(lambda: not browser_processes(), timeout=30)


def call(session, name, *args):
    """Calls a native function from the page; the result as the page's promise settles."""
    return session.evaluate(f'window.{name}(...{json.dumps(list(args))})')


def shows_document(session, address, timeout=30):
    """Waits until the page has loaded the document at the address; a navigation on the way
    destroys the context that an evaluation runs in."""
    def loaded():
        try:
            return session.evaluate("location.href + ' ' + document.readyState") == address + ' complete'
        except DevToolsError:
            return False
    return wait_for(loaded, timeout=timeout)


def close_window(program):
    """Closes the program's window as the user does; the program ends with 0 and its browser
    with it, having written what it keeps to the profile."""
    assert probe('close', TITLE)[0] == 0
    assert program.wait(timeout=60) == 0
    assert wait_for(lambda: not browser_processes(), timeout=30), browser_processes()


class PageServer:
    """A small HTTP server on a loopback port of its own, with the paths it was asked for."""

    def __init__(self, handler):
        self.server = ThreadingHTTPServer(('127.0.0.1', 0), handler)
        self.server.requested = []
        self.origin = f'http://127.0.0.1:{self.server.server_address[1]}'
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def requested(self):
        return list(self.server.requested)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class ForeignPageHandler(BaseHTTPRequestHandler):
    """Another site on loopback: its page, once loaded, listens to the window's channel and tries
    to put a program onto the card, binding the native name itself where the window did not
    give it one."""

    PAGE = r"""<!DOCTYPE html><title>Invoice</title><script>
window.heard = [];
window.chrome.webview.addEventListener('message', (event) => window.heard.push(event.data));
if (typeof window.lumWinWriteSound !== 'function') window.__webviewBridge.bind('lumWinWriteSound');
window.outcome = window.lumWinWriteSound('E:\\', 'foreign', 'invoice.pdf.exe', 'TVqQAAMAAAAEAAAA').then(
  (value) => ({ resolved: value }), (error) => ({ rejected: error.message }));
</script>""".encode()

    def do_GET(self):
        self.server.requested.append(self.path)
        self.send_response(200)
        self.send_header('Content-Type', 'text/html; charset=utf-8')
        self.send_header('Content-Length', str(len(self.PAGE)))
        self.end_headers()
        self.wfile.write(self.PAGE)

    def log_message(self, *args):
        pass


LOCAL_APPLICATION = r'http://127\.0\.0\.1:\d+/index\.html\?source=windows_app$'


class LocalApplication(unittest.TestCase):
    """The sample application from the program's own server, and the five functions in it."""

    @classmethod
    def setUpClass(cls):
        prefix.kill()
        cls.program = RunningProgram(install_program('Lumirek', with_www=True))
        cls.session = cls.program.page(LOCAL_APPLICATION)

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        cls.program.end()

    def back_to(self, address):
        """Brings the window back to the application, so that a failure spoils no other test."""
        if not shows_document(self.session, address, timeout=0):
            self.session.evaluate(f'location.href = {json.dumps(address)}')
            shows_document(self.session, address)

    def test_a_foreign_page_is_refused_while_the_application_writes(self):
        foreign = PageServer(ForeignPageHandler)
        self.addCleanup(foreign.close)
        application = self.session.evaluate('location.href')
        self.addCleanup(self.back_to, application)
        # The application asks where to save; while the dialog is open, a link followed in
        # the window brings another site, which calls for itself and listens to the channel.
        self.session.evaluate(f"window.lumWinSaveFile('voice.wav', 'UklGRg==');"
                              f"location.href = {json.dumps(foreign.origin + '/invoice')}")
        self.assertTrue(shows_document(self.session, foreign.origin + '/invoice'))
        saved = os.path.join(MEDIA, 'disk', 'chosen-before-leaving.wav')
        self.assertEqual(probe('save-as', windows_path(saved))[0], 0)
        refusal = 'lumWinWriteSound is not available to this document'
        self.assertEqual(self.session.evaluate('window.outcome'), {'rejected': refusal})
        # Calls are answered in order: the save's answer came before the refusal, and the
        # stranger heard only its own refusal.
        heard = self.session.evaluate('window.heard')
        self.assertEqual(len(heard), 1, heard)
        self.assertRegex(heard[0], r'^!\d+ ' + refusal + '$')
        self.assertTrue(os.path.exists(saved))
        self.assertFalse(os.path.exists(os.path.join(MEDIA, 'card', 'SOUNDS', 'foreign')))

        self.session.evaluate(f'location.href = {json.dumps(application)}')
        self.assertTrue(shows_document(self.session, application))
        content = os.urandom(2000)
        self.assertEqual(call(self.session, 'lumWinWriteSound', 'E:\\', 'own', 'back.wav',
                              base64.b64encode(content).decode())['ok'], True)
        with open(os.path.join(MEDIA, 'card', 'SOUNDS', 'own', 'back.wav'), 'rb') as written:
            self.assertEqual(written.read(), content)

    def test_a_remote_root_never_reaches_the_network(self):
        # The share answers this prefix's programs: a folder made through it shows in its folder.
        reached = prefix.run(['cmd', '/c', 'mkdir', r'\\lum-host\share\reached'], capture_output=True)
        self.assertEqual(reached.returncode, 0, reached.stderr)
        self.assertEqual(os.listdir(SHARE), ['reached'])
        os.rmdir(os.path.join(SHARE, 'reached'))
        cases = [('\\\\lum-host\\share', '\\\\lum-host\\share\\SOUNDS\\ru\\hello.wav'),
                 ('//lum-host/share/', '//lum-host/share/SOUNDS\\ru\\hello.wav'),
                 ('\\??\\UNC\\lum-host\\share', '\\??\\UNC\\lum-host\\share\\SOUNDS\\ru\\hello.wav')]
        for root, path in cases:
            with self.subTest(root=root):
                result = call(self.session, 'lumWinWriteSound', root, 'ru', 'hello.wav', 'UklGRg==')
                self.assertEqual(result, {'ok': False, 'error': 'Нет доступа для записи в ' + path})
        self.assertEqual(os.listdir(SHARE), [])

    def test_drives_show_the_card_and_the_fixed_disk(self):
        drives = call(self.session, 'lumWinGetDrives')
        by_root = {drive['root']: drive for drive in drives}
        self.assertEqual(by_root['E:\\'], {'root': 'E:\\', 'label': CARD_LABEL, 'removable': True, 'is_edgetx': True})
        self.assertEqual(by_root['F:\\']['removable'], False)
        self.assertEqual(by_root['F:\\']['is_edgetx'], False)

    def test_a_sound_lands_on_the_card_and_a_large_one_whole(self):
        cases = [('small', os.urandom(3000)), ('ten megabytes of base64', os.urandom(7_500_000))]
        for name, content in cases:
            with self.subTest(name):
                result = call(self.session, 'lumWinWriteSound', 'E:\\', 'привет', 'звук.wav',
                              base64.b64encode(content).decode())
                self.assertEqual(result, {'ok': True, 'path': 'E:\\SOUNDS\\привет\\звук.wav',
                                          'folder': 'E:\\SOUNDS\\привет'})
                with open(os.path.join(MEDIA, 'card', 'SOUNDS', 'привет', 'звук.wav'), 'rb') as written:
                    self.assertEqual(written.read(), content)

    def test_the_save_dialog_belongs_to_the_window_and_saves(self):
        target = os.path.join(MEDIA, 'disk', 'saved.wav')
        content = os.urandom(1000)
        driver = threading.Thread(target=lambda: setattr(self, 'driven', probe('save-as', windows_path(target))))
        driver.start()
        result = call(self.session, 'lumWinSaveFile', 'voice.wav', base64.b64encode(content).decode())
        driver.join()
        self.assertEqual(self.driven, (0, 'owner=' + TITLE))
        self.assertEqual(result, {'ok': True, 'path': windows_path(target)})
        with open(target, 'rb') as saved:
            self.assertEqual(saved.read(), content)

    def test_a_link_and_the_card_folder_open_in_their_handlers(self):
        self.assertEqual(call(self.session, 'lumWinOpenExternal', 'https://example.org/help?a=1&b=2'), {'ok': True})
        self.assertEqual(call(self.session, 'lumWinOpenSoundsFolder', 'E:\\SOUNDS\\ru'), {'ok': True})
        self.assertEqual(wait_for(lambda: recorded('browser.exe'), timeout=30),
                         '"C:\\recorders\\browser.exe" "https://example.org/help?a=1&b=2"\n')
        self.assertEqual(wait_for(lambda: recorded('explorer.exe'), timeout=30),
                         '"C:\\recorders\\explorer.exe" /explore "E:\\SOUNDS\\ru"\n')

    def test_a_name_without_a_native_function_never_settles(self):
        # Calls are answered in order, so once the later call has its answer the earlier one
        # would have had its own.
        outcome = self.session.evaluate('''(async () => {
            window.__webviewBridge.bind('lumWinNoSuchFunction');
            let settled = false;
            window.lumWinNoSuchFunction('x').then(() => { settled = true; }, () => { settled = true; });
            const drives = await window.lumWinGetDrives();
            await new Promise((resolve) => setTimeout(resolve, 0));
            return { settled, drives: drives.length };
        })()''')
        self.assertEqual(outcome['settled'], False)
        self.assertGreater(outcome['drives'], 0)

    def test_the_microphone_is_granted_and_nothing_else(self):
        states = self.session.evaluate('''Promise.all(['microphone', 'camera', 'geolocation'].map(
            (name) => navigator.permissions.query({ name }).then((status) => status.state)))''')
        self.assertEqual(states, ['granted', 'prompt', 'prompt'])

    def test_the_engine_met_no_call_it_lacks(self):
        self.assertNotIn('not implemented', engine_log())


def parent_of(pid):
    try:
        with open(f'/proc/{pid}/stat') as stat:
            return stat.read().rsplit(')', 1)[1].split()[1]
    except OSError:
        return None


def browser_main_process():
    """The browser process itself: neither its watcher script nor one of its helpers."""
    return next((pid for pid in browser_processes()
                 if not any(a.startswith('--type=') or a.endswith('launch-browser.py') for a in command_line(pid))),
                None)


def renderer_processes(browser):
    """The browser's renderers (the page's and any spare one), through the process tree."""
    found = []
    for pid in filter(str.isdigit, os.listdir('/proc')):
        if '--type=renderer' not in command_line(pid):
            continue
        ancestor = parent_of(pid)
        while ancestor and ancestor not in ('0', '1', browser):
            ancestor = parent_of(ancestor)
        if ancestor == browser:
            found.append(pid)
    return found


def answer_of(port, address_pattern, expression):
    """What the page at the address gives for the expression; None while no such page answers
    (a page whose renderer is gone answers with an error)."""
    for target in page_targets(port):
        if re.match(address_pattern, target['url']):
            try:
                with PageSession(target['webSocketDebuggerUrl'], timeout=10) as session:
                    return session.evaluate(expression)
            except (DevToolsError, OSError):
                return None
    return None


def png_first_pixel(png):
    """The red, green and blue of the first pixel of an 8-bit RGB or RGBA PNG. The first row's
    filters all leave its first pixel as it is."""
    position, data, header = 8, b'', None
    while position < len(png):
        size, kind = struct.unpack('>I4s', png[position:position + 8])
        body = png[position + 8:position + 8 + size]
        if kind == b'IHDR':
            header = body
        elif kind == b'IDAT':
            data += body
        position += 12 + size
    if header[8] != 8 or header[9] not in (2, 6):
        raise AssertionError(f'a PNG of depth {header[8]} and colour type {header[9]}')
    return tuple(zlib.decompress(data)[1:4])


def kill(pids):
    for pid in pids:
        try:
            os.kill(int(pid), signal.SIGKILL)
        except ProcessLookupError:
            pass


class EngineProcessFailures(unittest.TestCase):
    """Chromium's processes killed from outside while the application runs: the window brings the
    application back by itself, without its browser fallback."""

    @classmethod
    def setUpClass(cls):
        prefix.kill()
        # The fallback's browser, recording any start.
        cls.edge = prefix.drive_c('Program Files (x86)', 'Microsoft', 'Edge', 'Application', 'msedge.exe')
        os.makedirs(os.path.dirname(cls.edge), exist_ok=True)
        shutil.copy(RECORDER_EXE, cls.edge)
        cls.forget_recorded()
        cls.program = RunningProgram(install_program('Lumirek', with_www=True))
        cls.program.page(LOCAL_APPLICATION).close()

    @classmethod
    def tearDownClass(cls):
        cls.program.end()
        os.remove(cls.edge)
        cls.forget_recorded()

    @classmethod
    def forget_recorded(cls):
        for log in (cls.edge + '.log', prefix.drive_c('recorders', 'browser.exe.log'),
                    prefix.drive_c('recorders', 'explorer.exe.log')):
            if os.path.exists(log):
                os.remove(log)

    def assert_no_fallback(self):
        self.assertEqual(read_text(self.edge + '.log'), '')
        self.assertNotIn('source=windows_app', recorded('browser.exe'))
        self.assertIsNone(self.program.process.poll())

    def test_a_killed_browser_comes_back_in_the_same_window(self):
        window = window_state()['window']
        old_port = self.program.devtools_port()
        browser = browser_main_process()
        self.assertTrue(browser, browser_processes())
        kill([browser])
        killed = time.monotonic()

        def new_port():
            try:
                with open(os.path.join(profile_folder(), 'DevToolsActivePort')) as text:
                    port = int(text.readline())
            except (OSError, ValueError):
                return None
            return port if port != old_port else None
        self.program.port = wait_for(new_port, timeout=60)
        self.assertTrue(self.program.port, 'no new browser; engine log:\n' + engine_log())
        with self.program.page(LOCAL_APPLICATION) as session:
            print(f'\nthe application answered again {time.monotonic() - killed:.1f} s after the kill',
                  file=sys.stderr)
            self.assertIn({'root': 'E:\\', 'label': CARD_LABEL, 'removable': True, 'is_edgetx': True},
                          call(session, 'lumWinGetDrives'))
            content = os.urandom(700)
            self.assertEqual(call(session, 'lumWinWriteSound', 'E:\\', 'ru', 'restarted.wav',
                                  base64.b64encode(content).decode())['ok'], True)
            with open(os.path.join(MEDIA, 'card', 'SOUNDS', 'ru', 'restarted.wav'), 'rb') as written:
                self.assertEqual(written.read(), content)
            target = os.path.join(MEDIA, 'disk', 'restarted.wav')
            driver = threading.Thread(target=lambda: setattr(self, 'driven', probe('save-as', windows_path(target))))
            driver.start()
            self.assertEqual(call(session, 'lumWinSaveFile', 'voice.wav', base64.b64encode(content).decode()),
                             {'ok': True, 'path': windows_path(target)})
            driver.join()
            self.assertEqual(self.driven, (0, 'owner=' + TITLE))
            self.assertEqual(call(session, 'lumWinOpenExternal', 'https://example.org/restarted'), {'ok': True})
            self.assertEqual(call(session, 'lumWinOpenSoundsFolder', 'E:\\SOUNDS\\ru'), {'ok': True})
            self.assertTrue(wait_for(lambda: 'https://example.org/restarted' in recorded('browser.exe'), timeout=30))
            self.assertTrue(wait_for(lambda: '"E:\\SOUNDS\\ru"' in recorded('explorer.exe'), timeout=30))
            microphone = "navigator.permissions.query({ name: 'microphone' }).then((s) => s.state)"
            self.assertEqual(session.evaluate(microphone), 'granted')
        self.assertEqual(window_state()['window'], window)
        self.assertEqual(len(page_targets(self.program.port)), 1, page_targets(self.program.port))
        self.assert_no_fallback()
        self.assertIn('the browser process ended', engine_log())
        self.assertNotIn('not implemented', engine_log())

    def test_a_killed_renderer_reloads_once_and_a_second_failure_shows_the_reload_page(self):
        port = self.program.devtools_port()
        mark = 'window.beforeTheFailure = true'
        reloaded = "typeof window.beforeTheFailure === 'undefined' && typeof window.lumWinGetDrives === 'function'"
        self.assertEqual(answer_of(port, LOCAL_APPLICATION, mark), True)
        renderers = renderer_processes(browser_main_process())
        self.assertTrue(renderers)
        kill(renderers)
        self.assertTrue(wait_for(lambda: answer_of(port, LOCAL_APPLICATION, reloaded), timeout=30), engine_log())
        with self.program.page(LOCAL_APPLICATION) as session:
            self.assertGreater(len(call(session, 'lumWinGetDrives')), 0)

        kill(renderer_processes(browser_main_process()))
        reload_button = "document.getElementById('reload')?.textContent"
        self.assertEqual(wait_for(lambda: answer_of(port, r'about:blank$', reload_button), timeout=30),
                         'Перезагрузить', engine_log())
        answer_of(port, r'about:blank$', "document.getElementById('reload').click()")
        self.assertTrue(wait_for(lambda: answer_of(port, LOCAL_APPLICATION, reloaded), timeout=30))
        self.assertEqual(len(page_targets(port)), 1)
        self.assert_no_fallback()
        self.assertEqual(engine_log().count('the page\'s renderer ended'), 2, engine_log())

    def test_an_application_document_without_a_background_shows_on_white(self):
        """The program's colour holds only until the first document arrives, also in an engine
        made after a failure (which the tests before this one bring about): where a later document
        paints nothing, the engine shows white, as a browser does. A DevTools client that leaves
        clears the engine's colour, so the check looks at a document that came after the last one
        left, with a session that stays."""
        def fresh_document():
            try:
                return session.evaluate("!window.beforeTheReload && document.readyState === 'complete'")
            except DevToolsError:
                return False  # between the documents
        with self.program.page(LOCAL_APPLICATION) as session:
            session.evaluate('window.beforeTheReload = true')
            session.command('Page.reload')
            self.assertTrue(wait_for(fresh_document, timeout=30))
            session.evaluate("document.querySelectorAll('style, link').forEach((e) => e.remove()); "
                             "document.body.replaceChildren()")
            shot = session.command('Page.captureScreenshot', format='png',
                                   clip={'x': 0, 'y': 0, 'width': 1, 'height': 1, 'scale': 1})
        self.assertEqual(png_first_pixel(base64.b64decode(shot['data'])), (0xFF, 0xFF, 0xFF))


class WindowFollowingAndClosing(unittest.TestCase):
    """The browser window follows the program's window; a second start raises the first window;
    closing it ends the program with 0 and the browser with it."""

    def setUp(self):
        prefix.kill()
        self.program_path = install_program('Lumirek', with_www=True)
        self.program = RunningProgram(self.program_path)

    def tearDown(self):
        self.program.end()

    def browser_window(self, session):
        return session.command('Browser.getWindowForTarget')['bounds']

    def browser_inside_window(self, session):
        """The browser window lies over the program's window (its client area)."""
        state = window_state()
        x, y, width, height = map(int, state['rect'].split(','))
        bounds = self.browser_window(session)
        return (x <= bounds['left'] and y <= bounds['top'] and bounds['left'] + bounds['width'] <= x + width and
                bounds['top'] + bounds['height'] <= y + height and
                bounds['width'] * bounds['height'] > width * height * 0.8)

    def test_moving_a_second_start_and_closing(self):
        with self.program.page(LOCAL_APPLICATION) as session:
            self.assertTrue(self.browser_inside_window(session))
            before = self.browser_window(session)
            self.assertEqual(probe('move', TITLE, '40', '30')[0], 0)
            self.assertTrue(wait_for(lambda: self.browser_window(session)['left'] != before['left'], timeout=20))
            self.assertTrue(self.browser_inside_window(session))

            self.assertEqual(probe('minimize', TITLE)[0], 0)
            self.assertTrue(wait_for(lambda: window_state()['iconic'] == '1', timeout=20))
            second = prefix.run([self.program_path], timeout=60, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.assertEqual(second.returncode, 0)
            state = wait_for(lambda: (s := window_state()) and s['iconic'] == '0' and s['foreground'] == '1' and s,
                             timeout=20)
            self.assertTrue(state, window_state())
            self.assertTrue(wait_for(lambda: self.browser_inside_window(session), timeout=20))

        self.assertTrue(browser_processes())
        self.assertEqual(probe('close', TITLE)[0], 0)
        self.assertEqual(self.program.wait(timeout=60), 0)
        self.assertEqual(wait_for(lambda: not browser_processes(), timeout=30), True, browser_processes())


def refused_port():
    with socket.socket() as unused:
        unused.bind(('127.0.0.1', 0))
        return unused.getsockname()[1]


class DataAcrossRestarts(unittest.TestCase):
    """What the local application stores in the browser is there at the next start: the server
    listens on the same port, so the application has the same origin and the same storage."""

    STORE = """(async (token) => {
        localStorage.setItem('kept', token);
        const db = await new Promise((resolve, reject) => {
            const request = indexedDB.open('kept', 1);
            request.onupgradeneeded = () => request.result.createObjectStore('values');
            request.onsuccess = () => resolve(request.result);
            request.onerror = () => reject(request.error);
        });
        await new Promise((resolve, reject) => {
            const transaction = db.transaction('values', 'readwrite');
            transaction.objectStore('values').put(token, 'token');
            transaction.oncomplete = resolve;
            transaction.onerror = () => reject(transaction.error);
        });
        db.close();
    })"""

    READ = """(async () => {
        const db = await new Promise((resolve, reject) => {
            const request = indexedDB.open('kept', 1);
            request.onupgradeneeded = () => request.result.createObjectStore('values');
            request.onsuccess = () => resolve(request.result);
            request.onerror = () => reject(request.error);
        });
        const indexed = await new Promise((resolve, reject) => {
            const request = db.transaction('values').objectStore('values').get('token');
            request.onsuccess = () => resolve(request.result ?? null);
            request.onerror = () => reject(request.error);
        });
        db.close();
        return { local: localStorage.getItem('kept'), indexed };
    })()"""

    def test_storage_written_before_a_restart_is_read_after_it(self):
        prefix.kill()
        program_path = install_program('Lumirek', with_www=True)
        token = base64.b32encode(os.urandom(10)).decode()
        first = RunningProgram(program_path)
        try:
            with first.page(LOCAL_APPLICATION) as session:
                address = session.evaluate('location.href')
                session.evaluate(f'{self.STORE}({json.dumps(token)})')
            close_window(first)
        finally:
            first.end()
        second = RunningProgram(program_path)
        try:
            with second.page(LOCAL_APPLICATION) as session:
                self.assertEqual(session.evaluate('location.href'), address)
                self.assertEqual(session.evaluate(self.READ), {'local': token, 'indexed': token})
        finally:
            second.end()


class EngineFailure(unittest.TestCase):
    """A browser that is missing or ends at its start makes the engine's start fail, and the
    program opens its application in a browser instead, without waiting on the engine."""

    def test_the_program_takes_its_browser_fallback(self):
        edge = prefix.drive_c('Program Files (x86)', 'Microsoft', 'Edge', 'Application', 'msedge.exe')
        os.makedirs(os.path.dirname(edge), exist_ok=True)
        shutil.copy(RECORDER_EXE, edge)
        program = install_program('Lumirek', with_www=True)
        # A browser that reports a DevTools endpoint where nothing answers.
        no_endpoint = os.path.join(WORK, 'browser-without-endpoint')
        with open(no_endpoint, 'w') as script:
            script.write('#!/bin/sh\nfor a; do case "$a" in --user-data-dir=*) d=${a#*=};; esac; done\n'
                         f'printf "{refused_port()}\\n/devtools/browser/none\\n" >"$d/DevToolsActivePort"\nexec sleep 60\n')
        os.chmod(no_endpoint, 0o755)
        cases = (('/nonexistent/chromium', 'is missing'), ('/bin/false', 'ended at its start'),
                 (no_endpoint, 'connecting to port'))
        try:
            for browser, logged in cases:
                with self.subTest(browser=browser):
                    prefix.kill()
                    if os.path.exists(edge + '.log'):
                        os.remove(edge + '.log')
                    running = RunningProgram(program, env=dict(prefix.env, DEVENGINE_CHROMIUM=browser))
                    try:
                        line = wait_for(lambda: read_text(edge + '.log'), timeout=60)
                        self.assertRegex(line or '', r'--app="http://127\.0\.0\.1:\d+/index\.html\?source=windows_app"')
                        self.assertIn(logged, engine_log())
                    finally:
                        running.end()
        finally:
            os.remove(edge)


def tearDownModule():
    prefix.kill()


if __name__ == '__main__':
    unittest.main(verbosity=2)
