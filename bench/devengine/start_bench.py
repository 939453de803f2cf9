"""The program's start under the development engine, next to Chromium started alone in app mode
on the same page: from the spawn of the process to the first script of the page, which calls
back to this bench over loopback. Warm starts (both profiles are kept). Each round starts both,
one after the other (the order changes every round), so that a round's ratio compares starts made
under the same load; the bench prints the median and the least of those ratios, the port the
program's server got, and the engine's "start:" steps of the program's median start.
With --port-taken, another program holds the program's usual port during every start of the
program, so that its server takes the next port of its list.
Every copy of the program of one user shares the same ports: on a machine where other copies run,
the warm-up start may not get the usual port; --usual-port names it.
With --floor start_floor.exe, each round also starts Wine's floor: a plain Windows program in the
same prefix, started the same way, that makes its thread's COM apartment (as every host of the
engine must, and which under Wine waits for Wine's desktop process when none runs) and starts
Chromium itself on the page: what Wine and Chromium take without the engine and the program.
Usage: start_bench.py Lumirek.exe RUNTIME_FOLDER WORK_DIR [--rounds N] [--port-taken] [--usual-port N]
       [--floor start_floor.exe]"""
import argparse
import glob
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests', 'tools'))
from linux_processes import browsers_on_profile  # noqa: E402
from wineprefix import WinePrefix  # noqa: E402

# The engine's own browser arguments, so that both browsers start alike.
CHROMIUM_ARGUMENTS = ['--no-first-run', '--no-default-browser-check', '--disable-background-networking',
                      '--disable-component-update', '--disable-sync', '--disable-quic', '--disable-default-apps',
                      '--password-store=basic', '--disable-features=Translate,MediaRouter',
                      '--window-position=0,0', '--window-size=800,600', '--ozone-platform=x11', '--test-type']
FIRST_SCRIPT_WAIT_S = 60


class FirstScripts:
    """The first-script calls of the page: each carries the port of the page's own server and a
    number that tells one start from the next, so that a late call of an earlier start is never
    taken for this one's."""

    def __init__(self):
        self.condition = threading.Condition()
        self.calls = {}  # start number: port of the page

    def arrived(self, start, port):
        with self.condition:
            self.calls.setdefault(start, port)
            self.condition.notify_all()

    def wait(self, start, seconds):
        with self.condition:
            self.condition.wait_for(lambda: start in self.calls, seconds)
            return self.calls.get(start)


first_scripts = FirstScripts()


def handler_for(page):
    class Handler(BaseHTTPRequestHandler):
        def do_GET(self):
            called = re.match(r'/first-script\?start=(\d+)&port=(\d*)', self.path)
            if called:
                first_scripts.arrived(int(called.group(1)), called.group(2))
            body = page if self.path.startswith('/index.html') else b''
            self.send_response(200)
            self.send_header('Content-Type', 'text/html; charset=utf-8')
            self.send_header('Cache-Control', 'no-store')
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('exe')
    parser.add_argument('runtime')
    parser.add_argument('work')
    parser.add_argument('--rounds', type=int, default=7)
    parser.add_argument('--port-taken', action='store_true', help="another program holds the program's usual port")
    parser.add_argument('--usual-port', type=int,
                        help="the program's usual port, when the warm-up start may not get it (the port is one "
                             "for every copy of the program of this user, and another copy may hold it)")
    parser.add_argument('--floor', help="Wine's floor: start_floor.exe, a plain Windows program that starts Chromium")
    options = parser.parse_args()

    # The start's number comes from a file that each start rewrites before it spawns: the page is
    # the program's own file and Chromium's from this server, the same text for both.
    bench_server = ThreadingHTTPServer(('127.0.0.1', 0), None)
    bench_port = bench_server.server_address[1]
    page = (f'<!doctype html><title>bench</title><script>new Image().src = "http://127.0.0.1:{bench_port}'
            f'/first-script?start=" + new URLSearchParams(location.search).get("start") + "&port=" + '
            f'location.port;</script>').encode()
    bench_server.RequestHandlerClass = handler_for(page)
    threading.Thread(target=bench_server.serve_forever, daemon=True).start()

    prefix = WinePrefix(os.path.join(options.work, 'prefix'))
    prefix.create()
    subprocess.run([prefix.setup_script, 'install-engine', prefix.path, options.runtime], env=prefix.env, check=True)
    folder = prefix.drive_c('bench')
    os.makedirs(os.path.join(folder, 'www'), exist_ok=True)
    shutil.copy(options.exe, os.path.join(folder, 'Lumirek.exe'))
    if options.floor:
        shutil.copy(options.floor, os.path.join(folder, 'start_floor.exe'))
    subprocess.run(['wineserver', '-p'], env=prefix.env, check=True)
    chromium_profile = tempfile.mkdtemp(prefix='start-bench-chromium-')
    floor_profile = tempfile.mkdtemp(prefix='start-bench-floor-')
    root = ['--no-sandbox'] if os.getuid() == 0 else []
    starts = iter(range(1, 1 << 30))

    def write_page(number):
        # The program opens its own index.html without a query: the start's number is in the page.
        with open(os.path.join(folder, 'www', 'index.html'), 'wb') as file:
            file.write(page.replace(b'new URLSearchParams(location.search).get("start")', str(number).encode()))

    def start_program(number):
        write_page(number)
        return prefix.start([r'C:\bench\Lumirek.exe'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop_program(process):
        prefix.run(['taskkill', '/im', 'Lumirek.exe'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            process.wait(20)
        except subprocess.TimeoutExpired:
            process.kill()
        time.sleep(3)  # the engine's browser ends 2 s after its program at the latest

    def start_chromium(number):
        return subprocess.Popen(['chromium', f'--user-data-dir={chromium_profile}', '--remote-debugging-port=0',
                                 *CHROMIUM_ARGUMENTS, *root,
                                 f'--app=http://127.0.0.1:{bench_port}/index.html?start={number}'],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop_chromium(process):
        process.terminate()
        try:
            process.wait(20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        time.sleep(1)

    def start_floor(number):
        return prefix.start([r'C:\bench\start_floor.exe', '/usr/bin/chromium', f'--user-data-dir={floor_profile}',
                             '--remote-debugging-port=0', *CHROMIUM_ARGUMENTS, *root,
                             f'--app=http://127.0.0.1:{bench_port}/index.html?start={number}'],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop_floor(process):
        # The floor's Chromium is a Linux process of Wine's making: it is found by its profile.
        for pid in browsers_on_profile(floor_profile):
            try:
                os.kill(int(pid), signal.SIGTERM)
            except OSError:
                pass
        prefix.run(['taskkill', '/f', '/im', 'start_floor.exe'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            process.wait(20)
        except subprocess.TimeoutExpired:
            process.kill()
        time.sleep(3)  # as long as after the program, so that Wine's desktop process ends alike

    def timed(start, stop):
        """(seconds from spawn to the first script, the page's port), or (None, None)."""
        number = next(starts)
        began = time.monotonic()
        process = start(number)
        port = first_scripts.wait(number, FIRST_SCRIPT_WAIT_S)
        elapsed = time.monotonic() - began
        stop(process)
        return (elapsed, port) if port is not None else (None, None)

    engine_logs = []

    def engine_log_text():
        found = glob.glob(os.path.join(glob.escape(prefix.path), 'drive_c', '**', 'engine.log'), recursive=True)
        if not found:
            return ''
        with open(found[0], encoding='utf-8', errors='replace') as log:
            return log.read()

    def program_start():
        before = len(engine_log_text())
        result = timed(start_program, stop_program)
        engine_logs.append(engine_log_text()[before:])
        return result

    # One start of each first, so that both read a warm profile and warm caches; the program's
    # first start shows its usual port.
    _, usual_port = program_start()
    usual_port = str(options.usual_port) if options.usual_port else usual_port
    timed(start_chromium, stop_chromium)
    if options.floor:
        timed(start_floor, stop_floor)
    holder = None
    if options.port_taken and usual_port:
        holder = socket.socket()
        try:
            holder.bind(('127.0.0.1', int(usual_port)))
            holder.listen(1)
        except OSError:
            print(f'port {usual_port} is held by another program already', flush=True)
            holder.close()
    engine_logs.clear()

    rounds = []  # (program s, alone s, program's port)
    floors = []  # Wine's floor in each round, s
    for number in range(options.rounds):
        floor = None
        if number % 2:
            alone, _ = timed(start_chromium, stop_chromium)
            if options.floor:
                floor, _ = timed(start_floor, stop_floor)
            program, port = program_start()
        else:
            program, port = program_start()
            if options.floor:
                floor, _ = timed(start_floor, stop_floor)
            alone, _ = timed(start_chromium, stop_chromium)
        rounds.append((program, alone, port))
        floors.append(floor)
        print(f'round {number + 1}: the program {program and f"{program:.2f} s"} (port {port}), '
              f'Chromium alone {alone and f"{alone:.2f} s"}'
              + (f", Wine's floor {floor and f'{floor:.2f} s'}" if options.floor else ''), flush=True)
    if holder:
        holder.close()
    prefix.kill()
    shutil.rmtree(chromium_profile, ignore_errors=True)
    shutil.rmtree(floor_profile, ignore_errors=True)
    bench_server.shutdown()

    with open('/proc/loadavg') as load:
        print(f'load average at the end: {" ".join(load.read().split()[:3])} ({os.cpu_count()} cores)')
    print(f"the program's usual port: {usual_port}" + (f' (held by another program: {"yes" if holder else "no"})'
                                                       if options.port_taken else ''))
    paired = [(p, a) for p, a, _ in rounds if p is not None and a is not None]
    if len(paired) < len(rounds):
        print(f'{len(rounds) - len(paired)} of {len(rounds)} rounds lost a start that did not reach the first '
              f'script within {FIRST_SCRIPT_WAIT_S} s')
    if not paired:
        return
    ratios = [p / a for p, a in paired]
    print(f'the program, spawn to first script:  median {statistics.median(p for p, _ in paired):.2f} s')
    print(f'Chromium alone, spawn to first script: median {statistics.median(a for _, a in paired):.2f} s')
    print(f'ratio in each round: {" ".join(f"{r:.2f}" for r in ratios)}')
    print(f'paired ratio: median {statistics.median(ratios):.2f}x, least {min(ratios):.2f}x ({len(paired)} rounds)')
    if options.floor:
        floor_pairs = [(p, f, a) for (p, a, _), f in zip(rounds, floors) if p and a and f]
        if floor_pairs:
            print(f"Wine's floor, spawn to first script: median {statistics.median(f for _, f, _ in floor_pairs):.2f} s")
            print(f"Wine's floor against Chromium alone: paired median "
                  f"{statistics.median(f / a for _, f, a in floor_pairs):.2f}x")
            print(f"the program against Wine's floor: paired median "
                  f"{statistics.median(p / f for p, f, _ in floor_pairs):.2f}x, "
                  f"least {min(p / f for p, f, _ in floor_pairs):.2f}x ({len(floor_pairs)} rounds)")
    print(f'ports the program got: {" ".join(sorted({str(port) for _, _, port in rounds if port}))}')
    # The engine's steps of the program's median start, in milliseconds since its process began.
    times = [p for p, _, _ in rounds]
    done = sorted((t, i) for i, t in enumerate(times) if t is not None)
    if done and len(engine_logs) == len(times):
        median_index = done[len(done) // 2][1]
        steps = [line for line in engine_logs[median_index].splitlines() if ' start:' in line]
        print("the engine's start steps of the program's median start (ms since its process began):")
        for line in steps:
            print('  ' + line)


if __name__ == '__main__':
    main()
