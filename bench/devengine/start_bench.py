"""The program's start under the development engine, next to Chromium started alone in app mode
on the same page: from the spawn of the process to the first script of the page, which calls
back to this bench over loopback. Warm starts (the profile is kept), median of the rounds.
Usage: start_bench.py Lumirek.exe RUNTIME_FOLDER WORK_DIR [rounds]"""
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
ROUNDS = int(sys.argv[4]) if len(sys.argv) > 4 else 3
# The engine's own browser arguments, so that both browsers start alike.
CHROMIUM_ARGUMENTS = ['--no-first-run', '--no-default-browser-check', '--disable-background-networking',
                      '--disable-component-update', '--disable-sync', '--disable-quic', '--disable-default-apps',
                      '--password-store=basic', '--disable-features=Translate,MediaRouter',
                      '--window-position=0,0', '--window-size=800,600', '--ozone-platform=x11', '--test-type']

arrived = threading.Event()


class Handler(BaseHTTPRequestHandler):
    page = b''

    def do_GET(self):
        if self.path.startswith('/first-script'):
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
                    f'"http://127.0.0.1:{port}/first-script?" + Date.now();</script>').encode()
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

    # One start of each first, so that both read a warm profile and warm caches.
    timed_start(start_program, stop_program)
    timed_start(start_chromium, stop_chromium)
    program, alone = [], []
    for _ in range(ROUNDS):
        program.append(timed_start(start_program, stop_program))
        alone.append(timed_start(start_chromium, stop_chromium))
    prefix.kill()
    shutil.rmtree(profile, ignore_errors=True)
    server.shutdown()

    def figure(times):
        done = [t for t in times if t is not None]
        return f'{statistics.median(done):.2f} s (of {", ".join(f"{t:.2f}" for t in done)})' if done else 'none'

    print(f'the program under the engine, spawn to first script: {figure(program)}')
    print(f'Chromium alone in app mode, spawn to first script:    {figure(alone)}')
    done_program = [t for t in program if t is not None]
    done_alone = [t for t in alone if t is not None]
    if done_program and done_alone:
        print(f'ratio: {statistics.median(done_program) / statistics.median(done_alone):.2f}x')
    if len(done_program) < ROUNDS or len(done_alone) < ROUNDS:
        print('some starts did not reach the first script within 60 s')


if __name__ == '__main__':
    main()
