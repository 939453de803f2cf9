"""Voice packs installed through Lumirek's window under the development engine, by both roads (the
byte channel and base64 text), beside a plain Win32 program doing the same per-file work
(temporary file, write, flush, move) on the same Wine card; and the page's longest frame stall
during each install. Prints figures; the goals are within 1.5x of the plain program plus 0.3 s,
and no frame stall above 100 ms.
Usage: voice_pack_bench.py Lumirek.exe RUNTIME window_probe.exe recorder.exe WWW M1 M2 M3 M4 WORK plain_pack_writer.exe"""
import base64
import io
import json
import os
import shutil
import struct
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests', 'e2e'))
PLAIN_WRITER = sys.argv.pop(11)
import window_phase_e2e_test as shared  # noqa: E402  (takes its arguments from sys.argv)
from window_phase_e2e_test import LOCAL_APPLICATION, MEDIA, RunningProgram, prefix  # noqa: E402

ROUNDS = 3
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

# Installs by one road, with a frame loop running; the time and the longest gap between frames.
INSTALL = """(async () => {
  let last = performance.now(), worst = 0, running = true;
  const frame = (now) => { worst = Math.max(worst, now - last); last = now; if (running) requestAnimationFrame(frame); };
  await new Promise((resolve) => requestAnimationFrame((now) => { last = now; resolve(); }));
  requestAnimationFrame(frame);
  const start = performance.now();
  let firstProgress = 0;
  const progress = () => { if (!firstProgress) firstProgress = performance.now() - start; };
  window.addEventListener('lumwinpackprogress', progress);
  let result;
  if (%s) {
    const channel = await window.lumWinOpenVoicePackChannel('E:\\\\');
    result = await (await fetch(channel.url, { method: 'POST', body: window.packBlob })).json();
  } else {
    result = await window.lumWinWriteVoicePack('E:\\\\', window.packText);
  }
  const took = performance.now() - start;
  window.removeEventListener('lumwinpackprogress', progress);
  running = false;
  worst = Math.max(worst, performance.now() - last);
  return { took, worst, firstProgress, ok: result.ok, result };
})()"""


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def main():
    shared.setUpModule()
    prefix.kill()
    program = RunningProgram(shared.install_program('Lumirek', with_www=True))
    try:
        session = program.page(LOCAL_APPLICATION)
        # "to start": from the call to the install's first progress event (the pack has reached the
        # program and been checked); the rest is the writing.
        print(f'{"pack":20} {"road":8} {"window ms":>10} {"to start":>9} {"plain ms":>9} {"goal ms":>8} {"ratio":>6} '
              f'{"stall ms":>9}')
        for name, count, size in PACKS:
            zip_bytes = pack(count, size)
            session.evaluate(PREPARE % json.dumps(base64.b64encode(zip_bytes).decode()))
            plain = []
            for _ in range(ROUNDS):
                clear_card()
                result = prefix.run([PLAIN_WRITER, r'E:\SOUNDS\ru', str(count), str(size)], capture_output=True)
                plain.append(float(result.stdout.decode().strip()))
            plain_ms = median(plain)
            goal = 1.5 * plain_ms + 300
            for road, channel in (('bytes', 'true'), ('base64', 'false')):
                took, stalls, starts = [], [], []
                for _ in range(ROUNDS):
                    clear_card()
                    outcome = session.evaluate(INSTALL % channel)
                    if not outcome['ok']:
                        raise SystemExit(f'{name} by {road}: {outcome["result"]}')
                    took.append(outcome['took'])
                    stalls.append(outcome['worst'])
                    starts.append(outcome['firstProgress'])
                window_ms = median(took)
                print(f'{name:20} {road:8} {window_ms:10.0f} {median(starts):9.0f} {plain_ms:9.0f} {goal:8.0f} {window_ms / plain_ms:6.1f} '
                      f'{max(stalls):9.0f}{"" if window_ms <= goal else "  over the goal"}'
                      f'{"" if max(stalls) <= 100 else "  frames stalled"}')
    finally:
        program.end()
        clear_card()


if __name__ == '__main__':
    main()
