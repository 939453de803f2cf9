#!/usr/bin/env python3
"""The window's answers to what the engine reports, end to end: the shipped Lumirek.exe under Wine
on the development engine, with pages of the test's own served by the program's own server. A
busy page is asked about and kept, "Перезагрузить" reloads, a foreign link meant for a new
window goes to the default browser, frames get no function whose call could hang, and the
browser ends with the program when the program is killed. New windows: timers open nothing from
any document, our page's own popup is a window of the program's with the same rules, a foreign
frame cannot open our origin in the engine, and a page on a foreign name that resolves to this
computer reads nothing from the program's server.

Usage: window_events_e2e_test.py Lumirek.exe RUNTIME_FOLDER window_probe.exe recorder.exe WORK_DIR
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', 'tools'))
from devtools import DevToolsError, PageSession, page_targets  # noqa: E402
from linux_processes import browsers_on_profile, wine_processes  # noqa: E402
from wineprefix import WinePrefix, wait_for  # noqa: E402

(LUMIREK_EXE, RUNTIME, PROBE_EXE, RECORDER_EXE, WORK) = sys.argv[1:6]
del sys.argv[1:6]

TITLE = 'Lumirek — ИИ-озвучка пультов EdgeTX / OpenTX'
REBINDING_NAME = 'rebind.attacker.example'
prefix = WinePrefix(os.path.join(WORK, 'prefix'))
# The engine's reports come every 5 s instead of 15, so that a 40 s computation is reported often.
REPORT_PERIOD_MS = 5000

# Every frame tells the top-level document what it found: its own function, the shell's mark,
# and what became of a call through the top-level document's function where it can reach it.
FRAME_PAGE = r"""<!DOCTYPE html><meta charset="utf-8"><script>
(async () => {
  const report = { origin: location.origin, own: typeof window.lumWinGetDrives,
                   marked: window.__LUM_WINDOWS_NATIVE__ === true };
  try {
    const call = window.top.lumWinGetDrives().then(() => 'settled', () => 'rejected');
    report.viaTop = await Promise.race([call, new Promise((done) => setTimeout(() => done('hung'), 15000))]);
  } catch (error) {
    report.viaTop = 'unreachable';
  }
  parent.postMessage(report, '*');
})();
</script>"""

APPLICATION_PAGE = r"""<!DOCTYPE html><meta charset="utf-8"><title>events</title>
<body style="margin:0"><a id="out" target="_blank" href="about:blank"
  style="display:block;width:400px;height:200px;font-size:60px">out</a>
<script>
window.frameReports = [];
addEventListener('message', (event) => window.frameReports.push(event.data));
</script>"""


# 40 timers, each asking for a foreign page or for one of our own, with no user's gesture; the
# document says when all have run. (Like WebView2, the engine hands a refused window.open a
# window object that loads nothing, so what the page gets back tells nothing.)
FLOOD_PAGE = r"""<!DOCTYPE html><meta charset="utf-8"><script>
const own = new URLSearchParams(location.search).get('own');
let ran = 0;
for (let i = 0; i < 40; i++) setTimeout(() => {
  window.open(i % 2 ? `${own}/popup.html?flood=${i}` : `http://flood.example/${i}`, '_blank');
  if (++ran === 40) {
    window.flood = { ran };
    if (parent !== window) parent.postMessage({ flood: window.flood }, '*');
  }
}, 10 * i);
</script>"""

# A link for a new window that fills the frame, to the address in ?to=.
CLICK_PAGE = r"""<!DOCTYPE html><meta charset="utf-8"><body style="margin:0"><a id="to" target="_blank"
  style="display:block;width:100vw;height:100vh">to</a><script>
document.getElementById('to').href = new URLSearchParams(location.search).get('to');
parent.postMessage({ clickReady: true }, '*');
</script>"""

# Our own popup: it says whether it has the functions, and opens windows when asked.
POPUP_PAGE = r"""<!DOCTYPE html><meta charset="utf-8"><title>popup</title><body>popup</body>"""


class ForeignSite(BaseHTTPRequestHandler):
    def do_GET(self):
        path = self.path.split('?')[0]
        page = {'/flood.html': FLOOD_PAGE, '/click.html': CLICK_PAGE}.get(path, FRAME_PAGE).encode()
        self.send_response(200)
        self.send_header('Content-Type', 'text/html; charset=utf-8')
        self.send_header('Content-Length', str(len(page)))
        self.end_headers()
        self.wfile.write(page)

    def log_message(self, *args):
        pass


def probe(*args):
    result = prefix.run([PROBE_EXE, *args], capture_output=True, timeout=60)
    return result.returncode, result.stdout.decode('utf-8', 'replace').splitlines()


def dialog_texts():
    code, lines = probe('dialog', TITLE)
    return lines if code == 0 else None


def profile_folder():
    users = [u for u in os.listdir(prefix.drive_c('users')) if u != 'Public']
    return prefix.drive_c('users', users[0], 'AppData', 'Roaming', 'Lumirek.exe', 'EBWebView')


def read(path):
    if not os.path.exists(path):
        return ''
    with open(path, encoding='utf-8') as text:
        return text.read()


def engine_log():
    return read(os.path.join(profile_folder(), 'engine.log'))


def settled(session, expression, timeout):
    """The expression's value once it holds; a navigation on the way is waited out."""
    def value():
        try:
            return session.evaluate(expression)
        except DevToolsError:
            return None
    return wait_for(value, timeout=timeout)


def setUpModule():
    prefix.create()
    subprocess.run([prefix.setup_script, 'install-engine', prefix.path, RUNTIME], env=prefix.env, check=True)
    recorders = prefix.drive_c('recorders')
    os.makedirs(recorders, exist_ok=True)
    shutil.copy(RECORDER_EXE, os.path.join(recorders, 'browser.exe'))
    for key in (r'HKCR\http\shell\open\command', r'HKCR\https\shell\open\command'):
        prefix.run(['reg', 'add', key, '/ve', '/t', 'REG_SZ', '/d', r'"C:\recorders\browser.exe" "%1"', '/f'],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    folder = prefix.drive_c('Lumirek')
    os.makedirs(os.path.join(folder, 'www'))
    shutil.copy(LUMIREK_EXE, os.path.join(folder, 'Lumirek.exe'))
    for name, page in (('index.html', APPLICATION_PAGE), ('frame.html', FRAME_PAGE), ('flood.html', FLOOD_PAGE),
                       ('popup.html', POPUP_PAGE)):
        with open(os.path.join(folder, 'www', name), 'w', encoding='utf-8') as out:
            out.write(page)


def tearDownModule():
    prefix.kill()


class WindowEvents(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.foreign = ThreadingHTTPServer(('127.0.0.1', 0), ForeignSite)
        cls.foreign_origin = f'http://127.0.0.1:{cls.foreign.server_address[1]}'
        threading.Thread(target=cls.foreign.serve_forever, daemon=True).start()
        # A foreign name that resolves to this computer, as a rebinding attacker's would.
        env = dict(prefix.env, DEVENGINE_UNRESPONSIVE_MS=str(REPORT_PERIOD_MS),
                   WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=f'--host-resolver-rules="MAP {REBINDING_NAME} 127.0.0.1"')
        cls.program = prefix.start([r'C:\Lumirek\Lumirek.exe'], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)

        def read_port():
            try:
                with open(os.path.join(profile_folder(), 'DevToolsActivePort')) as text:
                    return int(text.readline())
            except (OSError, ValueError, IndexError):
                return None
        cls.port = wait_for(read_port, timeout=90)
        assert cls.port, 'the engine started no browser'
        target = wait_for(lambda: next((t for t in page_targets(cls.port) if '/index.html' in t['url']), None),
                          timeout=60)
        assert target, 'the application never loaded'
        cls.session = PageSession(target['webSocketDebuggerUrl'], timeout=120)
        assert settled(cls.session, "typeof window.lumWinGetDrives === 'function'", timeout=60)
        cls.application = cls.session.evaluate('location.href')
        cls.own_origin = cls.application.split('/index.html')[0]
        cls.browser_log = prefix.drive_c('recorders', 'browser.exe.log')

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        probe('close', TITLE)
        try:
            cls.program.wait(timeout=60)
        except subprocess.TimeoutExpired:
            prefix.kill()
        cls.foreign.shutdown()
        cls.foreign.server_close()

    def test_1_frames_have_no_function_that_could_hang(self):
        self.session.evaluate(
            "document.body.insertAdjacentHTML('beforeend', '<iframe src=\"/frame.html\"></iframe>"
            f"<iframe src=\"{self.foreign_origin}/frame.html\"></iframe>'); true")
        reports = settled(self.session, 'window.frameReports.length === 2 && window.frameReports', timeout=40)
        self.assertTrue(reports, 'a frame never reported')
        by_origin = {report['origin']: report for report in reports}
        own_origin = self.application.split('/index.html')[0]
        self.assertEqual(by_origin[own_origin], {'origin': own_origin, 'own': 'undefined', 'marked': False,
                                                 'viaTop': 'settled'})
        self.assertEqual(by_origin[self.foreign_origin], {'origin': self.foreign_origin, 'own': 'undefined',
                                                          'marked': False, 'viaTop': 'unreachable'})

    def test_2_a_foreign_link_for_a_new_window_opens_in_the_default_browser(self):
        target = self.foreign_origin + '/elsewhere?from=link'
        self.session.evaluate(f"document.getElementById('out').href = {json.dumps(target)}; true")
        # As a user's click: the browser opens windows for a user's gesture only.
        self.session.command('Runtime.evaluate', expression="document.getElementById('out').click()",
                             userGesture=True)
        log = prefix.drive_c('recorders', 'browser.exe.log')
        self.assertTrue(wait_for(lambda: target in read(log), timeout=30), read(log))
        self.assertEqual(read(log).strip(), f'"C:\\recorders\\browser.exe" "{target}"')
        time.sleep(2)
        pages = [t['url'] for t in page_targets(self.port)]
        self.assertEqual(pages, [self.application], 'no second window of the engine stays')

    def pages(self):
        return [t['url'] for t in page_targets(self.port)]

    def go_back_to_the_application(self):
        self.session.command('Page.navigate', url=self.application)
        self.assertTrue(settled(self.session, "location.href === " + json.dumps(self.application) +
                                " && typeof window.lumWinGetDrives === 'function'", timeout=60))

    def test_2b_timers_open_nothing_from_any_document(self):
        launches = read(self.browser_log)
        flood = f'/flood.html?own={self.own_origin}'
        # Our own page and a foreign frame inside it at once, then a foreign page in the window.
        self.session.evaluate("window.frameFlood = null; addEventListener('message', (event) => {"
                              " if (event.data.flood) window.frameFlood = event.data.flood; });"
                              f"document.body.insertAdjacentHTML('beforeend', '<iframe src=\"{self.foreign_origin}"
                              f"{flood}\"></iframe>'); true")
        self.session.evaluate(FLOOD_PAGE.split('<script>')[1].split('</script>')[0]
                              .replace("new URLSearchParams(location.search).get('own')",
                                       json.dumps(self.own_origin)) + '; true')
        # A script waits in window.open until the program has decided, so a flood takes a while.
        self.assertEqual(settled(self.session, 'window.flood', timeout=90), {'ran': 40})
        self.assertEqual(settled(self.session, 'window.frameFlood', timeout=90), {'ran': 40})
        self.session.command('Page.navigate', url=self.foreign_origin + flood)
        self.assertEqual(settled(self.session, 'window.flood', timeout=90), {'ran': 40})
        # The engine settles each request in turn; the last ones are waited for.
        self.assertTrue(wait_for(lambda: engine_log().count('popup.html?flood=39 was handled') == 3, timeout=60),
                        engine_log())
        self.assertTrue(wait_for(lambda: len(self.pages()) == 1, timeout=15), self.pages())
        time.sleep(1)
        self.assertEqual(len(self.pages()), 1, 'no window of the engine opened')
        self.assertEqual(read(self.browser_log), launches, 'the default browser was never started')
        self.go_back_to_the_application()

    def test_2c_our_popup_is_a_window_of_the_program_with_the_same_rules(self):
        popup_address = self.own_origin + '/popup.html?signin=1'
        popup_title = f'{TITLE} — {self.own_origin}'
        self.session.command('Runtime.evaluate', userGesture=True,
                             expression=f"window.signIn = window.open({json.dumps(popup_address)}, 'signin'); true")
        target = wait_for(lambda: next((t for t in page_targets(self.port) if t['url'] == popup_address), None),
                          timeout=30)
        self.assertTrue(target, self.pages())
        self.assertTrue(settled(self.session, 'window.signIn !== null', timeout=10), 'the opener got its window')
        code, lines = probe('info', popup_title)
        self.assertEqual(code, 0, 'a window of the program shows the popup')
        self.assertIn('visible=1', lines[0])
        with PageSession(target['webSocketDebuggerUrl'], timeout=60) as popup:
            self.assertTrue(settled(popup, "typeof window.lumWinGetDrives === 'function'", timeout=30))
            self.assertIsInstance(popup.evaluate('window.lumWinGetDrives()'), list)
            # Its own requests are judged as the main window's: a timer opens nothing, a click on a
            # foreign address reaches the default browser.
            launches = read(self.browser_log)
            popup.evaluate("for (let i = 0; i < 5; i++) setTimeout(() => window.open("
                           f"{json.dumps(self.own_origin)} + '/popup.html?fromPopup=' + i), 0); true")
            self.assertTrue(wait_for(lambda: engine_log().count('popup.html?fromPopup=4 was handled') == 1,
                                     timeout=30), engine_log())
            # A refused page is closed by the engine, which takes a moment.
            expected = sorted([self.application, popup_address])
            self.assertTrue(wait_for(lambda: sorted(self.pages()) == expected, timeout=15), self.pages())
            out = self.foreign_origin + '/elsewhere?from=popup'
            popup.command('Runtime.evaluate', userGesture=True, expression=f"window.open({json.dumps(out)}); true")
            self.assertTrue(wait_for(lambda: out in read(self.browser_log), timeout=30), read(self.browser_log))
            self.assertEqual(read(self.browser_log), launches + f'"C:\\recorders\\browser.exe" "{out}"\n')
            popup.evaluate('setTimeout(() => window.close(), 0); true')
        self.assertTrue(wait_for(lambda: popup_address not in self.pages(), timeout=30), 'the popup stayed')
        self.assertTrue(wait_for(lambda: probe('info', popup_title)[0] == 1, timeout=15), 'its window stayed')
        self.assertTrue(wait_for(lambda: self.pages() == [self.application], timeout=15), self.pages())
        self.assertTrue(settled(self.session, "window.lumWinGetDrives().then(() => true)", timeout=30))

    def test_2d_a_foreign_frame_cannot_open_our_origin_in_the_engine(self):
        to = self.own_origin + '/popup.html?from=frame'
        click = f'{self.foreign_origin}/click.html?to={to}'
        self.session.evaluate("window.clickReady = false; addEventListener('message', (event) => {"
                              " if (event.data.clickReady) window.clickReady = true; });"
                              "document.body.insertAdjacentHTML('afterbegin', '<iframe id=\"clicker\" src=\"" + click +
                              "\" style=\"display:block;width:300px;height:200px;border:0\"></iframe>'); true")
        self.assertTrue(settled(self.session, 'window.clickReady', timeout=30))
        box = self.session.evaluate("(() => { const r = document.getElementById('clicker')"
                                    ".getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()")
        # A user's real click inside the frame, through the engine's input.
        for kind in ('mousePressed', 'mouseReleased'):
            self.session.command('Input.dispatchMouseEvent', type=kind, x=box[0], y=box[1], button='left',
                                 clickCount=1)
        self.assertTrue(wait_for(lambda: to in read(self.browser_log), timeout=30),
                        'a stranger\'s request goes, if anywhere, to the default browser')
        self.assertTrue(wait_for(lambda: self.pages() == [self.application], timeout=15), self.pages())
        time.sleep(1)
        self.assertEqual(self.pages(), [self.application], 'no window of the engine opened')
        self.session.evaluate("document.getElementById('clicker').remove(); true")

    def test_2e_a_rebinding_page_reads_nothing_from_our_server(self):
        port = self.own_origin.rsplit(':', 1)[1]
        rebound = f'http://{REBINDING_NAME}:{port}'
        # The server's 400 has no body: the engine shows its own error page, with nothing of ours.
        self.session.command('Page.navigate', url=rebound + '/index.html')
        self.assertEqual(settled(self.session, "document.readyState === 'complete' && location.href", timeout=30),
                         'chrome-error://chromewebdata/')
        self.assertFalse(self.session.evaluate("document.documentElement.outerHTML.includes('frameReports')"))
        self.assertIn('400', self.session.evaluate('document.body.innerText'))
        self.go_back_to_the_application()

    def test_3_a_busy_page_is_kept_and_the_question_goes_by_itself(self):
        # Busy long enough for the window's probe of the page to outlive the engine's time limit
        # for a script (20 s from the question): the window must ask the page again.
        busy_s = 34
        started = time.monotonic()
        self.session.evaluate("window.kept = 'before'; setTimeout(() => { const end = Date.now() + "
                              f"{busy_s * 1000}; while (Date.now() < end) {{}} window.after = 'done'; }}, 0); true")
        texts = wait_for(dialog_texts, timeout=30)
        asked_after = time.monotonic() - started
        self.assertTrue(texts, 'no question about the busy page')
        for text in ('Страница не отвечает', 'Подождать', 'Перезагрузить'):
            self.assertIn(text, texts)
        self.assertTrue(wait_for(lambda: not dialog_texts(), timeout=60), 'the question stayed')
        gone_after = time.monotonic() - started
        self.assertGreaterEqual(gone_after, busy_s - 1)
        self.assertEqual(settled(self.session, "window.kept + ' ' + window.after", timeout=30), 'before done')
        self.assertEqual(self.session.evaluate('location.href'), self.application)
        reports = engine_log().count('unresponsive')
        self.assertGreaterEqual(reports, 2, engine_log())
        self.assertIn('Runtime.evaluate failed: no answer within the time limit', engine_log(),
                      f'the page was free again before the first probe ran out (asked after {asked_after:.1f} s)')
        print(f'\nasked {asked_after:.1f} s after the page got busy, closed by itself {gone_after - busy_s:.1f} s '
              f'after it was free again; {reports} reports of the engine', file=sys.stderr)

    def test_4_reload_is_the_users_choice(self):
        # Busy long enough for the user to answer (the question comes about 6 s after the page
        # gets busy); the reload comes once the page is free.
        self.session.evaluate("window.kept = 'before'; setTimeout(() => { const end = Date.now() + 15000;"
                              " while (Date.now() < end) {} }, 0); true")
        self.assertTrue(wait_for(dialog_texts, timeout=30), 'no question about the busy page')
        clicked = time.monotonic()
        self.assertEqual(probe('click', TITLE, 'Перезагрузить')[0], 0)
        self.assertTrue(wait_for(lambda: not dialog_texts(), timeout=30))
        reloaded = settled(self.session, "window.kept === undefined && document.readyState === 'complete' && "
                                         "performance.getEntriesByType('navigation')[0].type", timeout=60)
        self.assertEqual(reloaded, 'reload')
        print(f'\nreloaded {time.monotonic() - clicked:.1f} s after the choice', file=sys.stderr)

    def test_5_the_browser_ends_when_the_program_is_killed(self):
        # Another program keeps Wine's server and services up, as any other program of the user
        # would, so only the program's own end can tell the browser to go.
        other = prefix.start(['cmd'], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(other.wait, 30)
        self.addCleanup(other.stdin.close)
        hosts = [pid for pid, name in wine_processes(prefix.path).items() if name == 'Lumirek.exe']
        self.assertEqual(len(hosts), 1, wine_processes(prefix.path))
        self.assertTrue(browsers_on_profile(profile_folder()))
        os.kill(hosts[0], signal.SIGKILL)
        killed = time.monotonic()
        self.assertTrue(wait_for(lambda: not browsers_on_profile(profile_folder()), timeout=30),
                        'the browser outlived its program')
        print(f'\nthe browser ended {time.monotonic() - killed:.1f} s after the program was killed',
              file=sys.stderr)
        servers = [name for name in wine_processes(prefix.path).values() if name.startswith('wineserver')]
        self.assertTrue(servers, "Wine's server ended first")
        self.assertRegex(read(os.path.join(profile_folder(), 'browser-ended')), r'^\d+\n$')


if __name__ == '__main__':
    unittest.main(verbosity=2)
