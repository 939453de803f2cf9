#!/usr/bin/env python3
"""A web application built the way current ones are (module scripts, a module imported on demand,
WebAssembly compiled while it streams) served by the shipped Lumirek.exe's own server and run in
its window through the development engine; and the same window and port while a flood of idle
connections is held against the server.

Usage: web_app_e2e_test.py Lumirek.exe RUNTIME_FOLDER window_probe.exe recorder.exe WWW
                           MIRROR1 MIRROR2 MIRROR3 MIRROR4 WORK_DIR
(the arguments of window_phase_e2e_test.py, whose helpers this test uses; WWW is not used)
"""
import base64
import json
import os
import socket
import subprocess
import sys
import unittest
from urllib.parse import urlparse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_phase_e2e_test as shared  # noqa: E402  (takes its arguments from sys.argv)
from window_phase_e2e_test import LOCAL_APPLICATION, RunningProgram, close_window, prefix, wait_for  # noqa: E402

# A module that exports add(a, b) for two 32-bit integers: the smallest useful WebAssembly.
ADD_WASM = bytes([
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,  # magic, version 1
    0x01, 0x07, 0x01, 0x60, 0x02, 0x7f, 0x7f, 0x01, 0x7f,  # type: (i32, i32) -> i32
    0x03, 0x02, 0x01, 0x00,  # function 0 has type 0
    0x07, 0x07, 0x01, 0x03, 0x61, 0x64, 0x64, 0x00, 0x00,  # export "add" = function 0
    0x0a, 0x09, 0x01, 0x07, 0x00, 0x20, 0x00, 0x20, 0x01, 0x6a, 0x0b,  # local.get 0, local.get 1, i32.add
])

INDEX = """<!DOCTYPE html><title>Web application</title>
<script type="module">
import { greeting } from './modules/greeting.mjs';
window.outcome = (async () => {
  const { instance } = await WebAssembly.instantiateStreaming(fetch('add.wasm'));
  const later = await import('./modules/later.mjs');
  return { greeting, sum: instance.exports.add(2, 40), later: later.value() };
})().catch((error) => ({ error: String(error) }));
</script>"""

FILES = {
    'index.html': INDEX.encode(),
    'modules/greeting.mjs': b"export const greeting = 'from a module';\n",
    'modules/later.mjs': b"export function value() { return 'imported on demand'; }\n",
    'add.wasm': ADD_WASM,
}
WORKS = {'greeting': 'from a module', 'sum': 42, 'later': 'imported on demand'}
FLOOD = 600
# The ports the program takes its own from (app/program_port.h); a port outside them is one of the
# system's choice, taken because the program's own was held by another program.
PROGRAM_PORTS = (20000, 32000)


def setUpModule():
    prefix.create(managed_windows=True)
    subprocess.run([prefix.setup_script, 'install-engine', prefix.path, shared.RUNTIME], env=prefix.env,
                   check=True)


def tearDownModule():
    prefix.kill()


def install_web_application():
    program = shared.install_program('WebApp', with_www=False)
    for name, content in FILES.items():
        path = prefix.drive_c('WebApp', 'www', *name.split('/'))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as file:
            file.write(content)
    return program


def outcome(session):
    """What the page's module script made of its modules and its WebAssembly."""
    if not wait_for(lambda: session.evaluate("typeof window.outcome !== 'undefined'"), timeout=30):
        raise AssertionError('the module script never ran')
    return session.evaluate('window.outcome')


def hold_flood(port):
    """Idle connections to the server, half of them with an unfinished request line."""
    flood = []
    for number in range(FLOOD):
        client = socket.create_connection(('127.0.0.1', port), timeout=10)
        if number % 2:
            client.sendall(b'GET /index.html HT')
        flood.append(client)
    return flood


class WebApplication(unittest.TestCase):
    def test_modules_and_webassembly_run_also_during_a_flood_and_the_next_start_keeps_the_port(self):
        prefix.kill()
        path = install_web_application()
        first = RunningProgram(path)
        try:
            with first.page(LOCAL_APPLICATION) as session:
                address = session.evaluate('location.href')
                self.assertEqual(outcome(session), WORKS)
                flood = hold_flood(urlparse(address).port)
                self.addCleanup(lambda: [client.close() for client in flood])
                session.evaluate('location.reload()')
                self.assertTrue(shared.shows_document(session, address))
                self.assertEqual(outcome(session), WORKS)
            # Closed and started again at once, while the flood's connections are still open.
            close_window(first)
        finally:
            first.end()
        if not PROGRAM_PORTS[0] <= urlparse(address).port < PROGRAM_PORTS[1]:
            self.skipTest(f'another program on this machine holds the port of this Windows user ({address})')
        second = RunningProgram(path)
        try:
            with second.page(LOCAL_APPLICATION) as session:
                self.assertEqual(session.evaluate('location.href'), address)
                self.assertEqual(outcome(session), WORKS)
        finally:
            second.end()


class TakenPort(unittest.TestCase):
    """Another program holds the user's own port for good: the program takes the next port of the
    user's list, the same at every start, so what the application stored there is there again."""

    def test_the_next_candidate_keeps_its_storage_while_the_first_port_is_held(self):
        prefix.kill()
        path = shared.install_program('Lumirek', with_www=True)
        first = RunningProgram(path)
        try:
            with first.page(LOCAL_APPLICATION) as session:
                usual = urlparse(session.evaluate('location.href')).port
            close_window(first)
        finally:
            first.end()
        if not PROGRAM_PORTS[0] <= usual < PROGRAM_PORTS[1]:
            self.skipTest(f'another program on this machine holds the port of this Windows user ({usual})')
        with socket.socket() as holder:
            # Address reuse only so that connections of the first start still closing cannot stop it.
            holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            holder.bind(('127.0.0.1', usual))
            holder.listen()
            token = base64.b32encode(os.urandom(10)).decode()
            second = RunningProgram(path)
            try:
                with second.page(LOCAL_APPLICATION) as session:
                    address = session.evaluate('location.href')
                    self.assertNotEqual(urlparse(address).port, usual)
                    self.assertTrue(PROGRAM_PORTS[0] <= urlparse(address).port < PROGRAM_PORTS[1], address)
                    session.evaluate(f'{shared.DataAcrossRestarts.STORE}({json.dumps(token)})')
                close_window(second)
            finally:
                second.end()
            third = RunningProgram(path)
            try:
                with third.page(LOCAL_APPLICATION) as session:
                    self.assertEqual(session.evaluate('location.href'), address)
                    self.assertEqual(session.evaluate(shared.DataAcrossRestarts.READ), {'local': token, 'indexed': token})
            finally:
                third.end()


if __name__ == '__main__':
    unittest.main(verbosity=2)
