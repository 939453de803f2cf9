#!/usr/bin/env python3
"""Closing the window, end to end: the shipped Lumirek.exe under Wine on the development engine.
A stuck page never keeps the program from ending, whether the question about it is open or was
dismissed, by every way the user closes a window. The page's own window.close() is a close of the
user's where the engine allows it and nothing where it refuses it. The test page paints no
background of its own: on screen it shows on white, as in a browser.

Usage: closing_e2e_test.py Lumirek.exe RUNTIME_FOLDER window_probe.exe WORK_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', 'tools'))
from devtools import DevToolsError, PageSession, page_targets  # noqa: E402
from linux_processes import browsers_on_profile  # noqa: E402
from wineprefix import WinePrefix, wait_for  # noqa: E402

(LUMIREK_EXE, RUNTIME, PROBE_EXE, WORK) = sys.argv[1:5]
del sys.argv[1:5]

TITLE = 'Lumirek — ИИ-озвучка пультов EdgeTX / OpenTX'
prefix = WinePrefix(os.path.join(WORK, 'prefix'))
# Reports every 2 s instead of 15, so that the question comes soon.
REPORT_PERIOD_MS = 2000
# What the user may wait for, from the close to the program's end.
CLOSING_LIMIT_S = 10

PAGE = r"""<!DOCTYPE html><meta charset="utf-8"><title>closing</title>
<body style="margin:0"><textarea id="work" style="width:600px;height:300px"></textarea>"""


def probe(*args):
    result = prefix.run([PROBE_EXE, *args], capture_output=True, timeout=60)
    return result.returncode, result.stdout.decode('utf-8', 'replace').splitlines()


def dialog_texts():
    code, lines = probe('dialog', TITLE)
    return lines if code == 0 else None


def window_rect():
    code, lines = probe('info', TITLE)
    if code != 0 or not lines:
        return None
    fields = dict(part.split('=', 1) for part in lines[0].split())
    return [int(v) for v in fields['rect'].split(',')]


def profile_folder():
    users = [u for u in os.listdir(prefix.drive_c('users')) if u != 'Public']
    return prefix.drive_c('users', users[0], 'AppData', 'Roaming', 'Lumirek.exe', 'EBWebView')


def xdotool(*args):
    subprocess.run(['xdotool', *args], check=True, timeout=30)


def engine_log():
    try:
        with open(os.path.join(profile_folder(), 'engine.log'), encoding='utf-8', errors='replace') as text:
            return text.read()
    except OSError:
        return ''


def browser_windows(title):
    """The X windows of the browser showing the page titled so, laid over the program's window."""
    found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', f'^{title}$'],
                           capture_output=True, text=True, timeout=30)
    return found.stdout.split()


def page_pixel_on_screen(title):
    """The red, green and blue that the X screen shows near the lower right corner of the browser
    window showing the page titled so (below and beside the test page's text field), or None."""
    for window in browser_windows(title):
        shape = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', window],
                               capture_output=True, text=True, timeout=30)
        geometry = dict(line.split('=', 1) for line in shape.stdout.split() if '=' in line)
        x, y = int(geometry['X']) + int(geometry['WIDTH']) - 20, int(geometry['Y']) + int(geometry['HEIGHT']) - 20
        if int(geometry['WIDTH']) < 700 or int(geometry['HEIGHT']) < 400 or x < 0 or y < 0:
            continue
        # One line per pixel after a comment: "0,0: (255,255,255)  #FFFFFF  white".
        shot = subprocess.run(['import', '-silent', '-window', 'root', '-crop', f'1x1+{x}+{y}', '-depth', '8',
                               'txt:-'], capture_output=True, text=True, timeout=60)
        colour = re.search(r'^0,0: \((\d+),(\d+),(\d+)', shot.stdout, re.MULTILINE)
        if colour:
            return tuple(int(part) for part in colour.groups())
    return None


def setUpModule():
    prefix.create()
    subprocess.run([prefix.setup_script, 'install-engine', prefix.path, RUNTIME], env=prefix.env, check=True)
    folder = prefix.drive_c('Lumirek')
    os.makedirs(os.path.join(folder, 'www'))
    shutil.copy(LUMIREK_EXE, os.path.join(folder, 'Lumirek.exe'))
    with open(os.path.join(folder, 'www', 'index.html'), 'w', encoding='utf-8') as out:
        out.write(PAGE)


def tearDownModule():
    prefix.kill()


class Program:
    """One start of the program, with a DevTools session of the test's own on its page."""

    def __init__(self):
        port_file = os.path.join(profile_folder(), 'DevToolsActivePort') if os.path.isdir(
            prefix.drive_c('users')) else None
        if port_file and os.path.exists(port_file):
            os.remove(port_file)
        env = dict(prefix.env, DEVENGINE_UNRESPONSIVE_MS=str(REPORT_PERIOD_MS))
        self.process = prefix.start([r'C:\Lumirek\Lumirek.exe'], env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)

        def read_port():
            try:
                with open(os.path.join(profile_folder(), 'DevToolsActivePort')) as text:
                    return int(text.readline())
            except (OSError, ValueError, IndexError):
                return None
        self.port = wait_for(read_port, timeout=90)
        assert self.port, 'the engine started no browser'
        target = wait_for(lambda: next((t for t in page_targets(self.port) if '/index.html' in t['url']), None),
                          timeout=60)
        assert target, 'the application never loaded'
        self.session = PageSession(target['webSocketDebuggerUrl'], timeout=120)
        assert wait_for(self.ready, timeout=60)
        # The engine's own dialogs are answered through this session, as the user's click would.
        self.session.command('Page.enable')

    def ready(self):
        try:
            return self.session.evaluate("typeof window.lumWinGetDrives === 'function'")
        except DevToolsError:
            return False

    def running(self):
        return self.process.poll() is None

    def ended_within(self, seconds):
        try:
            self.process.wait(timeout=seconds)
            return True
        except subprocess.TimeoutExpired:
            return False

    def stick(self):
        self.session.evaluate("setTimeout(() => { while (true) {} }, 0); true")

    def end(self):
        self.session.close()
        if self.running():
            prefix.kill()
        # The next start gets the profile once this one's browser has gone.
        wait_for(lambda: not browsers_on_profile(profile_folder()), timeout=30)


class StuckPage(unittest.TestCase):
    """Every way of closing, with the page stuck in a loop for good."""

    def start_stuck(self, question):
        program = Program()
        self.addCleanup(program.end)
        program.stick()
        if question is not None:
            self.assertTrue(wait_for(dialog_texts, timeout=40), 'no question about the stuck page')
            if question == 'dismissed':
                xdotool('key', 'alt+F4')
                self.assertTrue(wait_for(lambda: not dialog_texts(), timeout=20), 'the question stayed')
        return program

    def assert_ends(self, program, how):
        started = time.monotonic()
        self.assertTrue(program.ended_within(CLOSING_LIMIT_S + 5), f'the program outlived {how}')
        took = time.monotonic() - started
        self.assertLess(took, CLOSING_LIMIT_S, how)
        print(f'\n{how}: ended {took:.1f} s after the close', file=sys.stderr)

    def test_closes_with_the_question_open(self):
        for how in ('sysclose', 'close'):
            with self.subTest(how=how):
                program = self.start_stuck('open')
                self.assertEqual(probe(how, TITLE)[0], 0)
                self.assert_ends(program, f'{how} with the question open')

    def test_closes_with_the_question_dismissed(self):
        program = self.start_stuck('dismissed')
        self.assertEqual(probe('sysclose', TITLE)[0], 0)
        self.assert_ends(program, 'the caption button, the question dismissed')

    def test_closes_without_the_question(self):
        program = self.start_stuck(None)
        self.assertEqual(probe('sysclose', TITLE)[0], 0)
        self.assert_ends(program, 'the caption button before any question')

    def test_alt_f4_with_the_keys_in_the_browser_window(self):
        # The browser hands every key to the page first, and a stuck page never hands one back:
        # the engine must take Alt+F4 before the page does.
        program = self.start_stuck(None)
        windows = browser_windows('closing')
        self.assertTrue(windows, 'no browser window shows the page')
        xdotool('windowfocus', '--sync', windows[0])
        xdotool('key', 'alt+F4')
        self.assert_ends(program, 'Alt+F4 in the browser window')


class LeavingQuestion(unittest.TestCase):
    """A page with unsaved work asks before it goes; "stay" keeps it as it was."""

    def handle_question(self, program, leave):
        def answered():
            try:
                program.session.command('Page.handleJavaScriptDialog', accept=leave)
                return True
            except DevToolsError:
                return False
        return wait_for(answered, timeout=20)

    def test_stay_keeps_the_page_and_leave_ends_the_program(self):
        program = Program()
        self.addCleanup(program.end)
        program.session.evaluate(
            "addEventListener('beforeunload', (event) => { if (window.unsaved) event.preventDefault(); }); true")
        # A user's typing: the engine asks only for a page that the user has used.
        program.session.command('Runtime.evaluate', userGesture=True, expression=(
            "document.getElementById('work').value = 'a voice made over minutes'; window.unsaved = true"))
        address = program.session.evaluate('location.href')
        self.assertEqual(probe('sysclose', TITLE)[0], 0)
        self.assertTrue(self.handle_question(program, leave=False), 'no question about leaving')
        time.sleep(5)
        self.assertTrue(program.running(), 'the window closed although the user stayed')
        self.assertEqual(program.session.evaluate("document.getElementById('work').value + ' ' + location.href"),
                         'a voice made over minutes ' + address)
        self.assertEqual(probe('info', TITLE)[0], 0)

        # The page's own window.close() with the page's first document is a close of the user's:
        # the page is asked first, and "stay" keeps it.
        program.session.evaluate('window.close(); true')
        self.assertTrue(self.handle_question(program, leave=False), 'window.close() asked nothing')
        time.sleep(3)
        self.assertTrue(program.running(), "the window closed at the page's window.close() although the user stayed")
        self.assertEqual(program.session.evaluate("document.getElementById('work').value"), 'a voice made over minutes')

        self.assertEqual(probe('close', TITLE)[0], 0)
        self.assertTrue(self.handle_question(program, leave=True), 'no question at the second close')
        self.assertTrue(program.ended_within(CLOSING_LIMIT_S), 'the program outlived leaving')

    def test_a_page_without_unsaved_work_closes_at_once(self):
        program = Program()
        self.addCleanup(program.end)
        # A page without a background of its own shows on white; the program's dark colour
        # (#090D16) held only until the first document arrived.
        white = (255, 255, 255)
        self.assertTrue(wait_for(lambda: page_pixel_on_screen('closing') == white, timeout=20),
                        f"the screen shows {page_pixel_on_screen('closing')} under the page")

        # After a link within the application the window's history holds two documents, and the
        # engine refuses the page's window.close(), as a browser tab does: nothing happens.
        program.session.evaluate("location.href = 'index.html?second'; true")

        def second_document():
            try:
                return program.session.evaluate("location.search === '?second' && !!document.getElementById('work')")
            except DevToolsError:
                return False
        self.assertTrue(wait_for(second_document, timeout=30))
        program.session.evaluate('window.close(); true')
        self.assertTrue(wait_for(lambda: 'window.close() refused' in engine_log(), timeout=10), engine_log())
        time.sleep(3)
        self.assertTrue(program.running(), 'a refused window.close() closed the window')
        self.assertEqual(probe('info', TITLE)[0], 0)

        started = time.monotonic()
        self.assertEqual(probe('sysclose', TITLE)[0], 0)
        self.assertTrue(program.ended_within(CLOSING_LIMIT_S))
        print(f'\nclosed in {time.monotonic() - started:.1f} s', file=sys.stderr)


if __name__ == '__main__':
    unittest.main(verbosity=2)
