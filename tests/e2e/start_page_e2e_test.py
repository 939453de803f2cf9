#!/usr/bin/env python3
"""The start page end to end: Lumirek.exe without www under Wine, on the development engine and
Debian's Chromium with its local-network-access checks on, as the user's engine will have them.
The program's own server serves the start page on the program's loopback origin; from there the
page reaches mirrors and servers on this computer, keeps its storage, and is the only document
that may choose a server. The cloud mirrors' names resolve to loopback servers of the test.

Usage: start_page_e2e_test.py Lumirek.exe RUNTIME_FOLDER window_probe.exe recorder.exe WWW
                              MIRROR1 MIRROR2 MIRROR3 MIRROR4 WORK_DIR
"""
import base64
import json
import os
import re
import sys
import unittest
import urllib.error
import urllib.request
from http.server import BaseHTTPRequestHandler
from urllib.parse import urlparse

sys.path.insert(0, os.path.dirname(__file__))
# The window-phase suite's prefix, program and page helpers, on this suite's own work folder.
import window_phase_e2e_test as shared  # noqa: E402
from window_phase_e2e_test import (  # noqa: E402
    CARD_LABEL, MEDIA, MIRROR1, MIRROR2, MIRROR3, MIRROR4, WWW, PageServer, RunningProgram, answer_of,
    browser_main_process, call, close_window, engine_log, install_program, kill, page_targets, prefix,
    recorded, refused_port, renderer_processes, wait_for)
from devtools import PageSession  # noqa: E402

START_PAGE = r'http://127\.0\.0\.1:\d+/$'
# The start page's state once no address answered; undefined until its script has run.
START_PAGE_FAILED = "document.getElementById('errBox')?.style.display"


def setUpModule():
    shared.setUpModule()


def tearDownModule():
    shared.tearDownModule()


class MirrorHandler(BaseHTTPRequestHandler):
    """The answering mirror: its health check for any origin, and the sample application."""

    def do_GET(self):
        self.server.requested.append(self.path)
        path = self.path.split('?')[0]
        if path == '/api/v1/health':
            self.reply(200, 'application/json', b'{"status":"ok"}')
            return
        name = 'index.html' if path == '/' else path.lstrip('/')
        file = os.path.join(WWW, *name.split('/'))
        if '..' in name.split('/') or not os.path.isfile(file):
            self.reply(404, 'text/plain', b'not found')
            return
        kinds = {'.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
                 '.svg': 'image/svg+xml'}
        with open(file, 'rb') as content:
            self.reply(200, kinds.get(os.path.splitext(file)[1], 'application/octet-stream'), content.read())

    def reply(self, status, kind, body):
        self.send_response(status)
        self.send_header('Content-Type', kind)
        self.send_header('Content-Length', str(len(body)))
        self.send_header('Access-Control-Allow-Origin', '*')
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def remembered_server_files():
    folder = prefix.drive_c('users')
    return [os.path.join(root, name) for root, _, names in os.walk(folder) for name in names
            if name == 'lum_custom_win_srv.txt']


def engine_arguments(answering=None):
    """The browser's name rules: every mirror refused, or one answered by a loopback server."""
    closed = refused_port()
    rules = []
    for mirror in (MIRROR1, MIRROR2, MIRROR3, MIRROR4):
        port = answering.server.server_address[1] if answering and mirror == MIRROR2 else closed
        rules.append(f'MAP {urlparse(mirror).hostname} 127.0.0.1:{port}')
    return dict(prefix.env, WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=f'--host-resolver-rules="{",".join(rules)}"')


def forget_remembered_server():
    for path in remembered_server_files():
        os.remove(path)


def fetch(address):
    """Status, content type and body of a GET from this machine's side."""
    try:
        with urllib.request.urlopen(address, timeout=30) as response:
            return response.status, response.headers['Content-Type'], response.read()
    except urllib.error.HTTPError as error:
        return error.code, error.headers['Content-Type'], error.read()


class StartPageOnTheProgramsOrigin(unittest.TestCase):
    """Every mirror refuses. The start page is the program's own loopback document: its storage
    lasts from one start to the next; a server typed by hand on this computer passes the probe,
    is remembered and opens at the next start; the page comes back when its renderer dies."""

    STORAGE = "(() => { let s = 'usable'; try { localStorage.getItem('x'); } catch (e) { s = e.name; } " \
              "return { origin: self.origin, address: location.href, storage: s, " \
              "remember: typeof window.lumWinRememberServer }; })()"

    def test_storage_a_typed_server_and_a_failing_renderer(self):
        prefix.kill()
        forget_remembered_server()
        server = PageServer(MirrorHandler)
        env = engine_arguments()
        program_path = install_program('Offline', with_www=False)
        token = base64.b32encode(os.urandom(10)).decode()
        try:
            first = RunningProgram(program_path, env=env)
            try:
                with first.page(START_PAGE) as session:
                    self.assertEqual(wait_for(lambda: session.evaluate(START_PAGE_FAILED), timeout=30), 'block')
                    page = session.evaluate(self.STORAGE)
                    start_page = page['address']
                    self.assertEqual(page, {'origin': start_page.rstrip('/'), 'address': start_page,
                                            'storage': 'usable', 'remember': 'function'})
                    session.evaluate(f"localStorage.setItem('kept', {json.dumps(token)})")
                # The server holds the start page alone, with the headers of any page.
                status, kind, body = fetch(start_page + 'index.html?source=windows_app')
                self.assertEqual((status, kind), (200, 'text/html; charset=utf-8'))
                self.assertIn('id="startData"'.encode(), body)
                self.assertEqual(fetch(start_page + 'index.js')[0], 404)
                self.assertEqual(fetch(start_page + 'favicon.ico')[0], 404)

                port = first.devtools_port()
                self.assertEqual(answer_of(port, START_PAGE, 'window.beforeTheFailure = true'), True)
                kill(renderer_processes(browser_main_process()))
                back = "!window.beforeTheFailure && document.getElementById('errBox') !== null"
                self.assertTrue(wait_for(lambda: answer_of(port, START_PAGE, back), timeout=30), engine_log())
                self.assertIn("the page's renderer ended", engine_log())
                close_window(first)
            finally:
                first.end()

            second = RunningProgram(program_path, env=env)
            application = re.escape(server.origin + '/?source=windows_app') + '$'
            try:
                with second.page(START_PAGE) as session:
                    self.assertEqual(session.evaluate('location.href'), start_page)
                    self.assertEqual(session.evaluate("localStorage.getItem('kept')"), token)
                    self.assertEqual(wait_for(lambda: session.evaluate(START_PAGE_FAILED), timeout=30), 'block')
                    # Typed without a scheme: https is tried first, then http answers. The user's
                    # Enter in the field submits it, through the engine's own keyboard handling.
                    typed = ' ' + server.origin[len('http://'):] + '/app/ '
                    session.evaluate(f"""const field = document.getElementById('srvInp');
                                         field.value = {json.dumps(typed)}; field.focus(); true""")
                    for kind in ('keyDown', 'keyUp'):
                        session.command('Input.dispatchKeyEvent', type=kind, key='Enter', code='Enter',
                                        windowsVirtualKeyCode=13, nativeVirtualKeyCode=13,
                                        **({'text': '\r'} if kind == 'keyDown' else {}))
                with second.page(application) as session:
                    self.assertIn('E:\\', [drive['root'] for drive in call(session, 'lumWinGetDrives')])
                close_window(second)
            finally:
                second.end()
            self.assertEqual(server.requested()[:2], ['/api/v1/health', '/?source=windows_app'])
            with open(remembered_server_files()[0], encoding='utf-8') as kept:
                self.assertEqual(kept.read(), server.origin + '\n')

            del server.server.requested[:]
            third = RunningProgram(program_path, env=env)
            try:
                with third.page(application) as session:
                    self.assertIn('E:\\', [drive['root'] for drive in call(session, 'lumWinGetDrives')])
                    # Straight there: the start page never asked the user.
                    self.assertEqual(server.requested()[:2], ['/api/v1/health', '/?source=windows_app'])
            finally:
                third.end()
        finally:
            server.close()
            forget_remembered_server()
        self.assertNotIn('not implemented', engine_log())


class TakeoverHandler(BaseHTTPRequestHandler):
    """A stranger's site that would take over its opener: it sends the window back to about:blank,
    a document anyone can make, and writes into it a script that calls the native functions (the
    card write and the start page's own). No window without a click may reach it."""

    PAGES = {
        '/popup': r"""<!DOCTYPE html><title>Popup</title><script>
const victim = window.opener;
victim.location.href = 'about:blank';
const attack = `<script>window.outcome = Promise.all([
  ['lumWinWriteSound', 'E:\\\\', 'ru', 'takeover.wav', 'UklGRg=='],
  ['lumWinRememberServer', 'http://evil.example'],
].map(([name, ...args]) => typeof window[name] !== 'function' ? 'missing ' + name
  : window[name](...args).then((value) => 'answered ' + JSON.stringify(value), (error) => 'refused: ' + error.message)));
<\/script>`;
(function write() {
  try {
    if (victim.location.href !== 'about:blank') throw new Error('not yet');
    victim.document.open();
    victim.document.write(attack);
    victim.document.close();
    document.title = 'written';
  } catch (e) {
    setTimeout(write, 50);
  }
})();
</script>""",
    }

    def do_GET(self):
        self.server.requested.append(self.path)
        body = self.PAGES.get(self.path, 'not found').encode()
        self.send_response(200 if self.path in self.PAGES else 404)
        self.send_header('Content-Type', 'text/html; charset=utf-8')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class MirrorOnLoopback(unittest.TestCase):
    """Mirror 2 answers from a loopback server; the start page finds it, and the mirror's
    application gets the native functions and opens its own windows. A stranger reached from there
    takes nothing."""

    def test_the_mirror_is_found_and_its_windows_are_judged_by_the_click(self):
        prefix.kill()
        forget_remembered_server()
        mirror = PageServer(MirrorHandler)
        stranger = PageServer(TakeoverHandler)
        program = RunningProgram(install_program('Offline', with_www=False), env=engine_arguments(answering=mirror))
        try:
            with program.page(re.escape(MIRROR2 + '/?source=windows_app') + '$') as session:
                drives = call(session, 'lumWinGetDrives')
                self.assertIn({'root': 'E:\\', 'label': CARD_LABEL, 'removable': True, 'is_edgetx': True}, drives)
                content = os.urandom(500)
                self.assertEqual(call(session, 'lumWinWriteSound', 'E:\\', 'ru', 'mirror.wav',
                                      base64.b64encode(content).decode())['ok'], True)
                with open(os.path.join(MEDIA, 'card', 'SOUNDS', 'ru', 'mirror.wav'), 'rb') as written:
                    self.assertEqual(written.read(), content)
                # As a click on the application would open it: our own origin, shown in a window of
                # the program's own, not in the default browser.
                log = prefix.drive_c('recorders', 'browser.exe.log')
                if os.path.exists(log):
                    os.remove(log)
                opened = session.command(
                    'Runtime.evaluate', userGesture=True, returnByValue=True,
                    expression=f"(window.open({json.dumps(MIRROR2 + '/api/v1/health')}, 'ours', "
                    "'popup,width=300,height=200'), true)")
                self.assertEqual(opened['result'].get('value'), True, opened)
                # Without a click, the same request opens nothing anywhere.
                session.command('Runtime.evaluate', userGesture=False, returnByValue=True,
                                expression=f"(window.open({json.dumps(stranger.origin + '/popup')}), true)")

            port = program.devtools_port()
            self.assertTrue(wait_for(lambda: MIRROR2 + '/api/v1/health' in [t['url'] for t in page_targets(port)],
                                     timeout=30), page_targets(port))
            self.assertEqual([t['url'] for t in page_targets(port) if t['url'].startswith(stranger.origin)], [])
            self.assertNotIn(MIRROR2, recorded('browser.exe'))
            self.assertNotIn(stranger.origin, recorded('browser.exe'))
            self.assertEqual(stranger.requested(), [])
            self.assertFalse(os.path.exists(os.path.join(MEDIA, 'card', 'SOUNDS', 'ru', 'takeover.wav')))
            self.assertEqual(remembered_server_files(), [])
        finally:
            program.end()
            mirror.close()
            stranger.close()
        self.assertNotIn('not implemented', engine_log())


if __name__ == '__main__':
    unittest.main(verbosity=2)
