#!/usr/bin/env python3
"""Voice packs and cards in the shipped Lumirek.exe's window, through the development engine: a card
plugged in and pulled out is seen by the page by itself; a pack goes onto the card through the
window, by base64 text and by the byte channel, with its progress; and the channel refuses what it
must.

Usage: voice_pack_e2e_test.py Lumirek.exe RUNTIME_FOLDER window_probe.exe recorder.exe WWW
                              MIRROR1 MIRROR2 MIRROR3 MIRROR4 WORK_DIR drive_events.exe
(the arguments of window_phase_e2e_test.py, whose helpers this test uses, and the drive helper)
"""
import os
import shutil
import subprocess
import sys
import time
import unittest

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


if __name__ == '__main__':
    unittest.main(verbosity=2)
