"""The program's start under the development engine, next to Chromium started alone in app mode
on the same page: from the spawn of the process to the first script of the page, which calls
back to this bench over loopback. Warm starts (the profile is kept). Each round starts both, one
after the other (the order alternates), so that the machine's load weighs on the pair alike; the
figures are the paired ratios' median and minimum. Each round also says which port the program's
server got and when each start step of the engine came, from the engine's log (milliseconds since
the program's process began).
Usage: start_bench.py Lumirek.exe RUNTIME_FOLDER WORK_DIR [rounds, at least 7]"""
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests', 'tools'))
from wineprefix import WinePrefix, wait_for  # noqa: E402

LUMIREK_EXE, RUNTIME, WORK = sys.argv[1:4]
ROUNDS = max(7, int(sys.argv[4])) if len(sys.argv) > 4 else 7
# The engine's own browser arguments, so that both browsers start alike.
CHROMIUM_ARGUMENTS = ['--no-first-run', '--no-default-browser-check', '--disable-background-networking',
                      '--disable-component-update', '--disable-sync', '--disable-quic', '--disable-default-apps',
                      '--password-store=basic', '--disable-features=Translate,MediaRouter',
                      '--window-position=0,0', '--window-size=800,600', '--ozone-platform=x11', '--test-type']

arrived = threading.Event()
page_port = []


class Handler(BaseHTTPRequestHandler):
    page = b''

    def do_GET(self):
        if self.path.startswith('/first-script'):
            page_port[:] = [self.path.split('?')[1].split('&')[0]]
            arrived.set()
        body = Handler.page if self.path == '/index.html' else b''
        self.send_response(200)
        self.send_header('Content-Type', 'text/html; charset=utf-8')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def timed_start(start, stop):
    arrived.clear()
    page_port.clear()
    began = time.monotonic()
    process = start()
    reached = arrived.wait(60)
    elapsed = time.monotonic() - began
    stop(process)
    return elapsed if reached else None


def main():
    server = ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    port = server.server_address[1]
    Handler.page = (f'<!doctype html><title>bench</title><script>new Image().src = '
                    f'"http://127.0.0.1:{port}/first-script?" + location.port + "&" + Date.now();</script>').encode()
    threading.Thread(target=server.serve_forever, daemon=True).start()

    prefix = WinePrefix(os.path.join(WORK, 'prefix'))
    prefix.create()
    subprocess.run([prefix.setup_script, 'install-engine', prefix.path, RUNTIME], env=prefix.env, check=True)
    folder = prefix.drive_c('bench')
    os.makedirs(os.path.join(folder, 'www'), exist_ok=True)
    shutil.copy(LUMIREK_EXE, os.path.join(folder, 'Lumirek.exe'))
    with open(os.path.join(folder, 'www', 'index.html'), 'wb') as page:
        page.write(Handler.page)
    subprocess.run(['wineserver', '-p'], env=prefix.env, check=True)
    profile = tempfile.mkdtemp(prefix='start-bench-chromium-')
    root = ['--no-sandbox'] if os.getuid() == 0 else []

    def start_program():
        return prefix.start([r'C:\bench\Lumirek.exe'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop_program(process):
        prefix.run(['taskkill', '/im', 'Lumirek.exe'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            process.wait(20)
        except subprocess.TimeoutExpired:
            process.kill()
        time.sleep(2)  # the browser of the profile ends after its window

    def start_chromium():
        return subprocess.Popen(['chromium', f'--user-data-dir={profile}', '--remote-debugging-port=0',
                                 *CHROMIUM_ARGUMENTS, *root, f'--app=http://127.0.0.1:{port}/index.html'],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop_chromium(process):
        process.terminate()
        process.wait(20)
        time.sleep(1)

    def engine_log():
        found = glob.glob(prefix.drive_c('users', '*', 'AppData', 'Roaming', 'Lumirek.exe', 'EBWebView', 'engine.log'))
        if not found:
            return ''
        with open(found[0], encoding='utf-8', errors='replace') as log:
            return log.read()

    # One start of each first, so that both read a warm profile and warm caches.
    timed_start(start_program, stop_program)
    timed_start(start_chromium, stop_chromium)
    rounds = []
    for number in range(ROUNDS):
        load = os.getloadavg()[0]
        logged = len(engine_log())
        program = alone = None
        port = '?'
        for which in ((0, 1) if number % 2 == 0 else (1, 0)):
            if which == 0:
                program = timed_start(start_program, stop_program)
                port = page_port[0] if page_port else '?'
                steps = [line for line in engine_log()[logged:].splitlines() if 'start:' in line or 'started' in line or 'document shown' in line]
            else:
                alone = timed_start(start_chromium, stop_chromium)
        rounds.append((program, alone, port, load))
        ratio = f'{program / alone:.2f}x' if program and alone else 'none'
        print(f'round {number + 1} (load {load:.1f}, {"program" if number % 2 == 0 else "Chromium"} first): '
              f'program {program or float("nan"):.2f} s on port {port}, Chromium alone '
              f'{alone or float("nan"):.2f} s, ratio {ratio}', flush=True)
        for line in steps:
            print(f'    {line}')
    prefix.kill()
    shutil.rmtree(profile, ignore_errors=True)
    server.shutdown()

    paired = [(p, a) for p, a, _, _ in rounds if p and a]
    if paired:
        ratios = [p / a for p, a in paired]
        print(f'the program under the engine, spawn to first script: median {statistics.median(p for p, _ in paired):.2f} s,'
              f' min {min(p for p, _ in paired):.2f} s')
        print(f'Chromium alone in app mode, spawn to first script:    median {statistics.median(a for _, a in paired):.2f} s,'
              f' min {min(a for _, a in paired):.2f} s')
        print(f'paired ratio program/Chromium over {len(paired)} rounds: median {statistics.median(ratios):.2f}x, '
              f'min {min(ratios):.2f}x')
        ports = sorted({port for _, _, port, _ in rounds})
        print(f'ports the program got: {", ".join(ports)}')
    if len(paired) < ROUNDS:
        print('some starts did not reach the first script within 60 s')


if __name__ == '__main__':
    main()
