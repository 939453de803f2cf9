"""Voice packs installed through Lumirek's window under the development engine, by both roads (the
byte channel and base64 text), beside a plain Win32 program doing the same per-file work
(temporary file, write, flush, move) on the same Wine card; and the page's longest frame stall
during each install beside the page's own longest stall when idle for as long. Prints figures;
the goals are within 1.5x of the plain program plus 0.3 s, and no frame stall above 100 ms.
VOICE_PACK_BENCH_BEFORE=<an earlier Lumirek.exe> measures it too, interleaved round by round;
VOICE_PACK_BENCH_ROADS=bytes leaves out the slow base64 road; VOICE_PACK_BENCH_ROUNDS sets the
rounds (3).
Usage: voice_pack_bench.py Lumirek.exe RUNTIME window_probe.exe recorder.exe WWW M1 M2 M3 M4 WORK plain_pack_writer.exe
       plain_upload_sink.exe"""
import base64
import http.server
import io
import json
import os
import shutil
import struct
import socket
import sys
import threading
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests', 'e2e'))
PLAIN_SINK = sys.argv.pop(12)
PLAIN_WRITER = sys.argv.pop(11)
import window_phase_e2e_test as shared  # noqa: E402  (takes its arguments from sys.argv)
from window_phase_e2e_test import LOCAL_APPLICATION, MEDIA, RunningProgram, prefix  # noqa: E402

ROUNDS = int(os.environ.get('VOICE_PACK_BENCH_ROUNDS', '3'))
PACKS = [('300 files of 64 KB', 300, 64 * 1024), ('one file of 20 MB', 1, 20 * 1024 * 1024)]


def wav(size, seed):
    samples = bytes((seed + i * 7) & 0xFF for i in range(size - 44))
    return (b'RIFF' + struct.pack('<I', size - 8) + b'WAVE' + b'fmt ' +
            struct.pack('<IHHIIHH', 16, 1, 1, 32000, 64000, 2, 16) + b'data' + struct.pack('<I', len(samples)) + samples)


def pack(count, size):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, 'w', zipfile.ZIP_STORED) as archive:
        for n in range(count):
            archive.writestr(f'SOUNDS/ru/SYSTEM/f{n:04}.wav', wav(size, n))
    return buffer.getvalue()


def clear_card():
    shutil.rmtree(os.path.join(MEDIA, 'card', 'SOUNDS'), ignore_errors=True)
    os.makedirs(os.path.join(MEDIA, 'card', 'SOUNDS'))


# The pack waits in the page as bytes and as base64 text, made before the clock starts.
PREPARE = """(() => {
  window.packText = %s;
  window.packBlob = new Blob([Uint8Array.from(atob(window.packText), (c) => c.charCodeAt(0))]);
  return window.packBlob.size;
})()"""

# Installs by one road, with a frame loop running; the time, the longest gap between frames, and
# the longest gap once the call was made (the page's own work of making the call is behind it:
# for the base64 road, the synchronous part of the call: JSON.stringify of the arguments and the
# engine's posting of the text).
INSTALL = """(async () => {
  let last = performance.now(), worst = 0, worstAfterCall = 0, called = Infinity, running = true;
  const frame = (now) => {
    worst = Math.max(worst, now - last);
    if (last >= called) worstAfterCall = Math.max(worstAfterCall, now - last);
    last = now;
    if (running) requestAnimationFrame(frame);
  };
  await new Promise((resolve) => requestAnimationFrame((now) => { last = now; resolve(); }));
  requestAnimationFrame(frame);
  const start = performance.now();
  let firstProgress = 0;
  const progress = () => { if (!firstProgress) firstProgress = performance.now() - start; };
  window.addEventListener('lumwinpackprogress', progress);
  let result, call;
  if (%s) {
    const opened = performance.now();
    const channel = await window.lumWinOpenVoicePackChannel('E:\\\\');
    called = performance.now();
    call = called - opened;
    result = await (await fetch(channel.url, { method: 'POST', body: window.packBlob })).json();
  } else {
    const made = performance.now();
    const answer = window.lumWinWriteVoicePack('E:\\\\', window.packText);
    called = performance.now();
    call = called - made;
    result = await answer;
  }
  const took = performance.now() - start;
  window.removeEventListener('lumwinpackprogress', progress);
  running = false;
  worst = Math.max(worst, performance.now() - last);
  return { took, worst, worstAfterCall, call, firstProgress, ok: result.ok, result };
})()"""

# The page's own cost of a base64 call's text: JSON.stringify of the arguments, as the bridge
# makes them, in milliseconds.
STRINGIFY = """(() => { const start = performance.now(); const text = JSON.stringify(['E:\\\\', window.packText]);
  return text.length > 0 ? performance.now() - start : -1; })()"""

# The browser's own upload of the pack's bytes to a plain server that only reads them (a Linux one,
# and a plain Win32 one under the same Wine): the floors of the byte road's carrying of the pack,
# in milliseconds.
UPLOAD_FLOOR = """(async () => {
  const start = performance.now();
  await fetch('http://127.0.0.1:%d/', { method: 'POST', mode: 'no-cors', body: window.packBlob });
  return performance.now() - start;
})()"""


class Sink(http.server.BaseHTTPRequestHandler):
    """Reads a POST's body and answers at once."""

    def do_POST(self):
        left = int(self.headers['Content-Length'])
        while left > 0:
            left -= len(self.rfile.read(min(left, 1 << 20)))
        self.send_response(200)
        self.send_header('Content-Length', '0')
        self.end_headers()

    def log_message(self, *args):
        pass


# The longest gap between frames of the page doing nothing else for the given milliseconds.
IDLE = """(async () => {
  let last = performance.now(), worst = 0;
  const end = last + %f;
  await new Promise((resolve) => {
    const frame = (now) => { worst = Math.max(worst, now - last); last = now; if (now < end) requestAnimationFrame(frame); else resolve(); };
    requestAnimationFrame(frame);
  });
  return worst;
})()"""

# The milliseconds of one trivial bound call.
SETTLED = """(async () => { const start = performance.now(); await window.lumWinGetDrives(); return performance.now() - start; })()"""

ROADS = [road for road in (('bytes', 'true'), ('base64', 'false'))
         if road[0] in os.environ.get('VOICE_PACK_BENCH_ROADS', 'bytes,base64').split(',')]


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def builds():
    """This build, and an earlier one beside it when VOICE_PACK_BENCH_BEFORE names its Lumirek.exe."""
    found = [('now', shared.install_program('Lumirek', with_www=True))]
    before = os.environ.get('VOICE_PACK_BENCH_BEFORE')
    if before:
        shutil.rmtree(prefix.drive_c('LumirekBefore'), ignore_errors=True)
        shutil.copytree(prefix.drive_c('Lumirek'), prefix.drive_c('LumirekBefore'))
        shutil.copy(before, prefix.drive_c('LumirekBefore', 'Lumirek.exe'))
        found.append(('before', 'C:\\LumirekBefore\\Lumirek.exe'))
    return found


def wine_upload_floor(session):
    """The page's upload to the plain Win32 server, started for it (the program's end takes down
    what runs in the prefix)."""
    with socket.socket() as free:
        free.bind(('127.0.0.1', 0))
        port = free.getsockname()[1]
    sink = prefix.start([PLAIN_SINK, str(port)])
    try:
        listening = time.monotonic()
        while time.monotonic() < listening + 30:
            try:
                socket.create_connection(('127.0.0.1', port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.1)
        return session.evaluate(UPLOAD_FLOOR % port)
    finally:
        sink.kill()
        sink.wait()


def main():
    shared.setUpModule()
    prefix.kill()
    programs = builds()
    sink = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Sink)
    threading.Thread(target=sink.serve_forever, daemon=True).start()
    # "to start": from the call to the install's first progress event (the pack has reached the
    # program and been checked); the rest is the writing. "idle": the page's longest frame gap
    # over as long with nothing installing, the floor of the stall. "after call": the longest gap
    # once the page's call was made (for base64, after JSON.stringify and the engine's posting of
    # the text, "call ms"; for bytes, "call ms" is the bound call that opens the channel); what is
    # left is the program's and the engine's doing during the install.
    print(f'load average {" ".join(f"{v:.1f}" for v in os.getloadavg())}')
    print(f'{"pack":20} {"build":6} {"road":7} {"window ms":>10} {"to start":>9} {"plain ms":>9} {"goal ms":>8} '
          f'{"ratio":>6} {"stall ms":>9} {"idle ms":>8} {"after call":>10} {"call ms":>8}')
    try:
        for name, count, size in PACKS:
            zip_bytes = pack(count, size)
            prepare = PREPARE % json.dumps(base64.b64encode(zip_bytes).decode())
            # Each round runs the plain program and then every build by every road, so that the
            # machine's load falls on all of them alike.
            plain, took, stalls, starts, idles, settle_ms = [], {}, {}, {}, {}, []
            after_call, call_ms, floors, wine_floors, stringify = {}, {}, [], [], []
            for _ in range(ROUNDS):
                clear_card()
                result = prefix.run([PLAIN_WRITER, r'E:\SOUNDS\ru', str(count), str(size)], capture_output=True)
                plain.append(float(result.stdout.decode().strip()))
                for build, exe in programs:
                    program = RunningProgram(exe)
                    try:
                        session = program.page(LOCAL_APPLICATION)
                        session.evaluate(prepare)
                        # Handing the page its pack through DevTools holds up the page's bound calls
                        # for a while afterwards (up to 2 s here); a page that made its pack itself
                        # has no such wait, so the clock starts once a bound call is quick again.
                        settled = time.monotonic()
                        while session.evaluate(SETTLED) > 100 and time.monotonic() < settled + 20:
                            pass
                        settle_ms.append((time.monotonic() - settled) * 1000)
                        for road, channel in ROADS:
                            clear_card()
                            outcome = session.evaluate(INSTALL % channel)
                            if not outcome['ok']:
                                raise SystemExit(f'{name} by {road}: {outcome["result"]}')
                            key = (build, road)
                            took.setdefault(key, []).append(outcome['took'])
                            stalls.setdefault(key, []).append(outcome['worst'])
                            starts.setdefault(key, []).append(outcome['firstProgress'])
                            idles.setdefault(key, []).append(session.evaluate(IDLE % outcome['took']))
                            after_call.setdefault(key, []).append(outcome['worstAfterCall'])
                            call_ms.setdefault(key, []).append(outcome['call'])
                        if build == programs[0][0]:
                            floors.append(session.evaluate(UPLOAD_FLOOR % sink.server_address[1]))
                            wine_floors.append(wine_upload_floor(session))
                            if any(road == 'base64' for road, _ in ROADS):
                                stringify.append(session.evaluate(STRINGIFY))
                    finally:
                        program.end()
            plain_ms = median(plain)
            goal = 1.5 * plain_ms + 300
            for key in took:
                window_ms = median(took[key])
                print(f'{name:20} {key[0]:6} {key[1]:7} {window_ms:10.0f} {median(starts[key]):9.0f} {plain_ms:9.0f} '
                      f'{goal:8.0f} {window_ms / plain_ms:6.1f} {max(stalls[key]):9.0f} {max(idles[key]):8.0f}'
                      f'{max(after_call[key]):11.0f} {median(call_ms[key]):8.0f}'
                      f'{"" if window_ms <= goal else "  over the goal"}'
                      f'{"" if max(stalls[key]) <= 100 else "  frames stalled"}', flush=True)
            print(f'  the browser\'s upload of the pack to a plain Linux server: {median(floors):.0f} ms '
                  f'(rounds {" ".join(f"{v:.0f}" for v in floors)}); to a plain Win32 server under Wine: '
                  f'{median(wine_floors):.0f} ms (rounds {" ".join(f"{v:.0f}" for v in wine_floors)})')
            if stringify:
                print(f'  the page\'s JSON.stringify of the base64 call\'s arguments: {median(stringify):.0f} ms '
                      f'(rounds {" ".join(f"{v:.0f}" for v in stringify)})')
            print(f'  bound calls quick again after the pack was handed over: {" ".join(f"{v:.0f}" for v in settle_ms)} ms')
            print(f'  plain rounds: {" ".join(f"{v:.0f}" for v in plain)}; window rounds: ' +
                  '; '.join(f'{k[0]} {k[1]} ' + ' '.join(f'{v:.0f}' for v in took[k]) for k in took), flush=True)
        print(f'load average {" ".join(f"{v:.1f}" for v in os.getloadavg())}')
    finally:
        sink.shutdown()
        prefix.kill()
        clear_card()


if __name__ == '__main__':
    main()
