#!/usr/bin/env python3
"""Voice packs and cards in the shipped Lumirek.exe's window, through the development engine: a card
plugged in and pulled out is seen by the page by itself; a pack goes onto the card through the
window, by base64 text and by the byte channel, with its progress; and the channel refuses what it
must.

Usage: voice_pack_e2e_test.py Lumirek.exe RUNTIME_FOLDER window_probe.exe recorder.exe WWW
                              MIRROR1 MIRROR2 MIRROR3 MIRROR4 WORK_DIR drive_events.exe
(the arguments of window_phase_e2e_test.py, whose helpers this test uses, and the drive helper)
"""
import base64
import http.client
import io
import json
import os
import struct
import subprocess
import sys
import time
import unittest
import zipfile
from urllib.parse import urlparse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
DRIVE_EVENTS = sys.argv.pop(11)
import window_phase_e2e_test as shared  # noqa: E402  (takes its arguments from sys.argv)
from window_phase_e2e_test import LOCAL_APPLICATION, MEDIA, RunningProgram, prefix, wait_for  # noqa: E402

# A page event reaches the page this soon after the system announced the change.
EVENT_SECONDS = 2


def setUpModule():
    shared.setUpModule()


def tearDownModule():
    prefix.kill()


LISTEN = """window.heardDrives = [];
window.addEventListener('lumwindriveschange', (event) => window.heardDrives.push(event.detail));
0"""


def roots(session):
    return [drive['root'] for drive in shared.call(session, 'lumWinGetDrives')]


class CardsComingAndGoing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        prefix.kill()
        cls.program = RunningProgram(shared.install_program('Lumirek', with_www=True))
        cls.session = cls.program.page(LOCAL_APPLICATION)

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        cls.program.end()

    def drive_event(self, *args):
        result = prefix.run([DRIVE_EVENTS, *args], capture_output=True)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_card_plugged_in_and_pulled_out_is_seen_by_the_page_within_two_seconds(self):
        second_card = os.path.join(MEDIA, 'second-card')
        os.makedirs(os.path.join(second_card, 'SOUNDS'), exist_ok=True)
        self.session.evaluate(LISTEN)
        self.assertNotIn('K:\\', roots(self.session))

        self.drive_event('arrive', 'K', second_card)
        self.addCleanup(lambda: prefix.run([DRIVE_EVENTS, 'leave', 'K'], capture_output=True))
        announced = time.monotonic()
        self.assertTrue(wait_for(lambda: self.session.evaluate('window.heardDrives.length') >= 1,
                                 timeout=EVENT_SECONDS, interval=0.05))
        self.assertLess(time.monotonic() - announced, EVENT_SECONDS)
        self.assertEqual(self.session.evaluate('window.heardDrives[0]'), None)  # no data in it
        self.assertIn('K:\\', roots(self.session))

        self.session.evaluate('window.heardDrives = []; 0')
        self.drive_event('leave', 'K')
        announced = time.monotonic()
        self.assertTrue(wait_for(lambda: self.session.evaluate('window.heardDrives.length') >= 1,
                                 timeout=EVENT_SECONDS, interval=0.05))
        self.assertLess(time.monotonic() - announced, EVENT_SECONDS)
        self.assertNotIn('K:\\', roots(self.session))


def wav(seconds=0.2, rate=16000, seed=1):
    """A PCM WAV the radio plays: 16 bit, mono."""
    samples = bytes((seed * 7 + i * 13) % 256 for i in range(int(seconds * rate) * 2))
    header = b'RIFF' + struct.pack('<I', 36 + len(samples)) + b'WAVE'
    header += b'fmt ' + struct.pack('<IHHIIHH', 16, 1, 1, rate, rate * 2, 2, 16)
    return header + b'data' + struct.pack('<I', len(samples)) + samples


def pack(files):
    """A ZIP of the given entries, deflated as a page's library would."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, 'w', zipfile.ZIP_DEFLATED) as archive:
        for name, content in files.items():
            archive.writestr(name, content)
    return buffer.getvalue()


def card_files():
    found = {}
    root = os.path.join(MEDIA, 'card')
    for folder, _, names in os.walk(os.path.join(root, 'SOUNDS')):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, 'rb') as file:
                found[os.path.relpath(path, root).replace(os.sep, '/')] = file.read()
    return found


# A pack in the page, installed through the window; its progress events, as the page heard them,
# and its result.
INSTALL_BASE64 = """(async () => {
  const progress = [];
  const listen = (event) => progress.push(event.detail);
  window.addEventListener('lumwinpackprogress', listen);
  const first = window.lumWinWriteVoicePack('E:\\\\', %s);
  const second = await window.lumWinWriteVoicePack('E:\\\\', %s);
  const result = await first;
  window.removeEventListener('lumwinpackprogress', listen);
  return { result, second, progress };
})()"""

INSTALL_BYTES = """(async () => {
  const bytes = Uint8Array.from(atob(%s), (c) => c.charCodeAt(0));
  const channel = await window.lumWinOpenVoicePackChannel('E:\\\\');
  const response = await fetch(channel.url, { method: 'POST', body: bytes });
  return { channel, status: response.status, result: await response.json() };
})()"""


class VoicePacks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        prefix.kill()
        cls.program = RunningProgram(shared.install_program('Lumirek', with_www=True))
        cls.session = cls.program.page(LOCAL_APPLICATION)
        cls.address = cls.session.evaluate('location.href')
        cls.port = urlparse(cls.address).port

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        cls.program.end()

    def test_a_pack_goes_on_with_progress_in_order_and_a_second_install_meanwhile_is_refused(self):
        files = {f'SOUNDS/ru/SYSTEM/s{n}.wav': wav(seed=n) for n in range(6)}
        files.update({f'SOUNDS/ru/Мой_самолёт/m{n}.wav': wav(seed=10 + n) for n in range(3)})
        text = json.dumps(base64.b64encode(pack(files)).decode())
        outcome = self.session.evaluate(INSTALL_BASE64 % (text, text))
        self.assertEqual(outcome['second'], {
            'ok': False, 'error': 'Пак уже записывается на карту. Дождитесь окончания записи и повторите.'})
        self.assertTrue(outcome['result']['ok'], outcome['result'])
        progress = outcome['progress']
        self.assertGreaterEqual(len(progress), 2, progress)
        self.assertEqual(progress[0]['files_done'], 0)
        for before, after in zip(progress, progress[1:]):
            self.assertLessEqual(before['files_done'], after['files_done'])
            self.assertLessEqual(before['bytes_done'], after['bytes_done'])
        last = progress[-1]
        self.assertEqual((last['files_done'], last['bytes_done']), (last['files_total'], last['bytes_total']))
        self.assertEqual(last['files_total'], len(files))
        self.assertEqual(card_files_of(files), files)

    def test_the_byte_channel_installs_and_refuses_every_stranger_with_nothing_written(self):
        files = {f'SOUNDS/en/SYSTEM/c{n}.wav': wav(seed=20 + n) for n in range(4)}
        zip_bytes = pack(files)
        outcome = self.session.evaluate(INSTALL_BYTES % json.dumps(base64.b64encode(zip_bytes).decode()))
        self.assertEqual(outcome['status'], 200)
        self.assertTrue(outcome['result']['ok'], outcome['result'])
        self.assertEqual(card_files_of(files), files)
        used = urlparse(outcome['channel']['url']).path

        refused = {f'SOUNDS/en/SYSTEM/x{n}.wav': wav(seed=40 + n) for n in range(2)}
        refused_zip = pack(refused)
        own_origin = f'http://127.0.0.1:{self.port}'
        cases = [
            ('WrongToken', '/lumwin/voice-pack/' + '0' * 64, None, own_origin),
            ('ReusedToken', used, None, own_origin),
            ('AnotherHost', None, f'localhost:{self.port}', own_origin),
            ('ForeignDocument', None, None, 'http://127.0.0.1:1'),
            ('NoOrigin', None, None, None),
        ]
        for name, path, host, origin in cases:
            with self.subTest(name):
                if path is None:
                    path = urlparse(shared.call(self.session, 'lumWinOpenVoicePackChannel', 'E:\\')['url']).path
                # A request addressed by another name never reaches the channel: the server answers
                # it with 400 before reading its target.
                self.assertEqual(self.post(path, refused_zip, host, origin), 400 if name == 'AnotherHost' else 403)
                if name in ('ForeignDocument', 'NoOrigin'):
                    # The refused ticket is gone: not even its rightful document gets a second try.
                    self.assertEqual(self.post(path, refused_zip, None, own_origin), 403)
        self.assertEqual({n: c for n, c in card_files().items() if n in refused}, {})

    def post(self, path, body, host, origin):
        connection = http.client.HTTPConnection('127.0.0.1', self.port, timeout=60)
        headers = {'Host': host or f'127.0.0.1:{self.port}', 'Content-Type': 'application/zip'}
        if origin:
            headers['Origin'] = origin
        connection.request('POST', path, body, headers)
        status = connection.getresponse().status
        connection.close()
        return status


# Starts an install of a large pack through the channel and comes back at its first progress event.
START_LARGE_INSTALL = """(async () => {
  const bytes = Uint8Array.from(atob(%s), (c) => c.charCodeAt(0));
  window.firstProgress = new Promise((resolve) => window.addEventListener('lumwinpackprogress', resolve, { once: true }));
  const channel = await window.lumWinOpenVoicePackChannel('E:\\\\');
  window.install = fetch(channel.url, { method: 'POST', body: bytes }).then((r) => r.json());
  await window.firstProgress;
  return true;
})()"""


class ClosingDuringAnInstall(unittest.TestCase):
    """The window asks before it closes during an install; stopping leaves the card as it was."""

    def test_the_user_keeps_the_install_or_stops_it_and_the_card_is_as_before(self):
        prefix.kill()
        program = RunningProgram(shared.install_program('Lumirek', with_www=True))
        try:
            session = program.page(LOCAL_APPLICATION)
            before = card_files()
            large = {f'SOUNDS/de/SYSTEM/l{n:03}.wav': wav(seconds=2.0, seed=n) for n in range(600)}
            text = json.dumps(base64.b64encode(pack(large)).decode())

            self.assertTrue(session.evaluate(START_LARGE_INSTALL % text))
            self.assertEqual(shared.probe('close', shared.TITLE)[0], 0)
            self.assertTrue(wait_for(lambda: shared.probe('dialog', shared.TITLE)[0] == 0, timeout=20))
            texts = shared.probe('dialog', shared.TITLE)[1]
            self.assertIn('Пак ещё записывается на карту', texts)
            self.assertIn('Прервать и закрыть', texts)
            self.assertEqual(shared.probe('click', shared.TITLE, 'Продолжить запись')[0], 0)
            self.assertTrue(session.evaluate('window.install')['ok'])
            self.assertEqual(program.process.poll(), None, 'the window stays')
            self.assertEqual(card_files_of(large), large)

            # Once more, with other files, and this time the user stops it.
            for name in large:
                os.remove(os.path.join(MEDIA, 'card', *name.split('/')))
            self.assertEqual(card_files(), before)
            second = {name.replace('/l', '/k'): content for name, content in large.items()}
            self.assertTrue(session.evaluate(START_LARGE_INSTALL % json.dumps(base64.b64encode(pack(second)).decode())))
            self.assertEqual(shared.probe('close', shared.TITLE)[0], 0)
            self.assertTrue(wait_for(lambda: shared.probe('dialog', shared.TITLE)[0] == 0, timeout=20))
            self.assertEqual(shared.probe('click', shared.TITLE, 'Прервать и закрыть')[0], 0)
            self.assertEqual(program.wait(timeout=60), 0)
            # Stopped, the card is as before; an install that ended while the question was open
            # (a fast card) is whole. Never half a pack.
            after = card_files()
            if after != before:
                self.assertEqual(after, {**before, **second}, 'half a pack on the card')
        finally:
            program.end()


def card_files_of(files):
    on_card = card_files()
    return {name: on_card.get(name) for name in files}


if __name__ == '__main__':
    unittest.main(verbosity=2)
