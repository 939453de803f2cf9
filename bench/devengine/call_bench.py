"""Bound calls of the program under the development engine, timed by the page itself:
- a trivial call (lumWinGetDrives), one at a time, median and best of 40 after 5 to warm up;
- a bare call (lumWinWriteSound without arguments, which the program answers at once with the
  arguments' refusal and no file touched), the same way: the call path with next to no handler;
- a 20 MB sound written with lumWinWriteSound, in two parts: the page's own encoding of the
  bytes to base64 (FileReader.readAsDataURL of a Blob, as a page would), and the call itself;
- beside them, the same write by a plain Win32 program (CreateFile, WriteFile, FlushFileBuffers,
  as the program's write does) in the same Wine prefix (bridge_write_bench's first rows);
- with --drives-bench, lumWinGetDrives alone in a plain program in the same prefix (drives_bench),
  the trivial call's handler share.
Builds are measured in turns, round by round, so that a loaded machine weighs on each alike.
Usage: call_bench.py WORK_DIR bridge_write_bench.exe LABEL=Lumirek.exe,RUNTIME_FOLDER... [--rounds N]
       [--drives-bench drives_bench.exe]"""
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests', 'tools'))
from wineprefix import WinePrefix  # noqa: E402

PAYLOAD_MB = 20
results = {}
arrived = threading.Event()


class Handler(BaseHTTPRequestHandler):
    def do_GET(self):
        query = urllib.parse.urlparse(self.path).query
        if self.path.startswith('/result'):
            results.update(json.loads(urllib.parse.parse_qs(query)['data'][0]))
            arrived.set()
        self.send_response(204)
        self.send_header('Access-Control-Allow-Origin', '*')
        self.end_headers()

    def log_message(self, *args):
        pass


def page(port):
    return f'''<!doctype html><meta charset="utf-8"><title>call bench</title><script>
(async function () {{
  const report = (data) => fetch('http://127.0.0.1:{port}/result?data=' + encodeURIComponent(JSON.stringify(data)),
                                 {{ mode: 'no-cors' }});
  try {{
    while (typeof window.lumWinGetDrives !== 'function') await new Promise((r) => setTimeout(r, 20));
    for (let i = 0; i < 5; i++) await lumWinGetDrives();
    const trivial = [];
    for (let i = 0; i < 40; i++) {{
      const t = performance.now();
      await lumWinGetDrives();
      trivial.push(performance.now() - t);
    }}
    for (let i = 0; i < 5; i++) await lumWinWriteSound();
    const bare = [];
    for (let i = 0; i < 40; i++) {{
      const t = performance.now();
      await lumWinWriteSound();
      bare.push(performance.now() - t);
    }}
    const bytes = new Uint8Array({PAYLOAD_MB} * 1000 * 1000);
    for (let i = 0; i < bytes.length; i += 65536) crypto.getRandomValues(bytes.subarray(i, i + 65536));
    const encode = [], write = [];
    for (let round = 0; round < 3; round++) {{
      let t = performance.now();
      const url = await new Promise((resolve) => {{
        const reader = new FileReader();
        reader.onload = () => resolve(reader.result);
        reader.readAsDataURL(new Blob([bytes]));
      }});
      const base64 = url.slice(url.indexOf(',') + 1);
      encode.push(performance.now() - t);
      t = performance.now();
      const result = await lumWinWriteSound('C:\\\\bench-card', 'ru', 'bench.wav', base64);
      write.push(performance.now() - t);
      if (!result.ok) throw new Error(JSON.stringify(result));
    }}
    await report({{ trivial, bare, encode, write }});
  }} catch (error) {{
    await report({{ error: String(error) }});
  }}
}})();
</script>'''


def main():
    args = sys.argv[1:]
    rounds = 3
    if '--rounds' in args:
        at = args.index('--rounds')
        rounds = int(args[at + 1])
        del args[at:at + 2]
    drives_bench = None
    if '--drives-bench' in args:
        at = args.index('--drives-bench')
        drives_bench = args[at + 1]
        del args[at:at + 2]
    work, write_bench, builds = args[0], args[1], [b.split('=', 1) for b in args[2:]]
    server = ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    text = page(server.server_address[1]).encode()

    prefixes = {}
    for label, paths in builds:
        exe, runtime = paths.split(',')
        prefix = WinePrefix(os.path.join(work, 'prefix-' + label))
        prefix.create()
        subprocess.run([prefix.setup_script, 'install-engine', prefix.path, runtime], env=prefix.env, check=True)
        folder = prefix.drive_c('bench')
        os.makedirs(os.path.join(folder, 'www'), exist_ok=True)
        os.makedirs(prefix.drive_c('bench-card', 'SOUNDS', 'ru'), exist_ok=True)
        shutil.copy(exe, os.path.join(folder, 'Lumirek.exe'))
        shutil.copy(write_bench, os.path.join(folder, 'bridge_write_bench.exe'))
        if drives_bench:
            shutil.copy(drives_bench, os.path.join(folder, 'drives_bench.exe'))
        with open(os.path.join(folder, 'www', 'index.html'), 'wb') as index:
            index.write(text)
        prefixes[label] = prefix

    figures = {label: {'trivial': [], 'bare': [], 'encode': [], 'write': [], 'plain': [], 'handler': []}
               for label, _ in builds}
    for round_number in range(1, rounds + 1):
        for label, _ in builds:
            prefix = prefixes[label]
            load = os.getloadavg()[0]
            results.clear()
            arrived.clear()
            process = prefix.start([r'C:\bench\Lumirek.exe'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            reached = arrived.wait(300)
            prefix.run(['taskkill', '/im', 'Lumirek.exe'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                process.wait(30)
            except subprocess.TimeoutExpired:
                process.kill()
            time.sleep(2)
            if not reached or 'error' in results:
                print(f'round {round_number} {label}: failed: {results.get("error", "no answer within 300 s")}')
                continue
            plain = prefix.run([r'C:\bench\bridge_write_bench.exe', str(PAYLOAD_MB)], capture_output=True,
                               text=True, timeout=600).stdout
            flushed = re.search(r'plain write \+ FlushFileBuffers\s+([\d.]+) ms', plain)
            figures[label]['plain'].append(float(flushed.group(1)) if flushed else float('nan'))
            handler = float('nan')
            if drives_bench:
                alone = prefix.run([r'C:\bench\drives_bench.exe'], capture_output=True, text=True, timeout=120).stdout
                found = re.search(r'lumWinGetDrives\s+median ([\d.]+) ms', alone)
                handler = float(found.group(1)) if found else float('nan')
            figures[label]['handler'].append(handler)
            for key in ('trivial', 'bare', 'encode', 'write'):
                figures[label][key].extend(results[key])
            print(f'round {round_number} {label} (load {load:.1f}): trivial median '
                  f'{statistics.median(results["trivial"]):.2f} ms, bare median {statistics.median(results["bare"]):.2f} '
                  f'ms, lumWinGetDrives alone {handler:.2f} ms, encode {min(results["encode"]):.0f} ms, '
                  f'write call {min(results["write"]):.0f} ms, plain write {figures[label]["plain"][-1]:.0f} ms',
                  flush=True)
    for prefix in prefixes.values():
        prefix.kill()
    server.shutdown()

    print(f'\n{"build":10} {"trivial med":>12} {"trivial min":>12} {"bare med":>9} {"bare min":>9} '
          f'{"handler":>9} {"encode":>9} {"write call":>11} {"plain":>9} {"write/(plain+encode)":>21}')
    for label, figure in figures.items():
        if not figure['trivial']:
            continue
        encode, write, plain, handler = (statistics.median(figure[k]) for k in ('encode', 'write', 'plain', 'handler'))
        print(f'{label:10} {statistics.median(figure["trivial"]):10.2f}ms {min(figure["trivial"]):10.2f}ms '
              f'{statistics.median(figure["bare"]):7.2f}ms {min(figure["bare"]):7.2f}ms {handler:7.2f}ms '
              f'{encode:7.0f}ms {write:9.0f}ms {plain:7.0f}ms {write / (plain + encode):20.2f}x')
    print('(medians over all rounds; trivial is lumWinGetDrives, bare is lumWinWriteSound without arguments, '
          'handler is lumWinGetDrives alone in a plain program; the write call is the page\'s await of '
          f'lumWinWriteSound, the {PAYLOAD_MB} MB decoded and written to C:\\bench-card; plain is the same bytes '
          'written by a plain Win32 program)')


if __name__ == '__main__':
    main()
