#!/usr/bin/python3
"""Starts headless Chromium on a loopback DevTools port and runs the connection bench against it
under Wine. Usage: devtools_socket_bench.py CLIENT_EXE... WORK_FOLDER
With several clients (builds of the bench with different connections), they run in turn, three
rounds each, against the same browser."""
import os
import shutil
import subprocess
import sys
import time

clients, work = sys.argv[1:-1], sys.argv[-1]
profile = os.path.join(work, 'profile')
shutil.rmtree(work, ignore_errors=True)
os.makedirs(profile)
browser = subprocess.Popen(
    ['chromium', '--headless=new', '--remote-debugging-port=0', '--remote-debugging-address=127.0.0.1',
     '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync',
     '--user-data-dir=' + profile, 'about:blank']
    # The sandbox needs a user other than root, as the engine's launcher knows.
    + (['--no-sandbox'] if os.getuid() == 0 else []),
    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    active = os.path.join(profile, 'DevToolsActivePort')
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and not (os.path.exists(active) and len(open(active).read().split()) == 2):
        time.sleep(0.05)
    port, path = open(active).read().split()
    build = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(clients[0]))))
    emulator = os.path.join(build, 'wine-emulator.sh')
    for _ in range(3 if len(clients) > 1 else 1):
        for client in clients:
            print(os.path.basename(client), flush=True)
            result = subprocess.run([emulator, os.path.abspath(client), port, path], cwd=build, timeout=600)
            if result.returncode:
                sys.exit(result.returncode)
finally:
    browser.terminate()
    browser.wait(timeout=20)
    shutil.rmtree(work, ignore_errors=True)
