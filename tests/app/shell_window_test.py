#!/usr/bin/env python3
"""The program's window from outside, on the fake engine: where it is placed on screens of
several sizes and scales, and what a second start does while the first runs.

Usage: shell_window_test.py fake_engine_shell.exe window_probe.exe WORK_DIR product_identity.json
"""
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', 'tools'))
from wineprefix import VirtualScreen, WinePrefix, wait_for  # noqa: E402
import product_identity  # noqa: E402

SHELL_EXE, PROBE_EXE, WORK, IDENTITY_JSON = sys.argv[1:5]
del sys.argv[1:5]

TITLE = product_identity.load(IDENTITY_JSON)['window_title']
prefix = WinePrefix(os.path.join(WORK, 'prefix'))


def probe(env, *args):
    result = prefix.run([r'C:\Lumirek\window_probe.exe', *args], env=env, timeout=30,
                        capture_output=True, text=True, encoding='utf-8')
    if result.returncode != 0:
        return None
    return dict(item.split('=', 1) for item in result.stdout.split())


class ShellWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(WORK, exist_ok=True)
        # Placed and raised from outside as on a desktop, with the window manager's say in it.
        prefix.create(managed_windows=True)
        folder = prefix.drive_c('Lumirek')
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        shutil.copy(SHELL_EXE, os.path.join(folder, 'Lumirek.exe'))
        shutil.copy(PROBE_EXE, os.path.join(folder, 'window_probe.exe'))

    @classmethod
    def tearDownClass(cls):
        prefix.kill()

    def start_on(self, screen, dpi):
        """A server of its own for the screen, the scale set, and the program started on it."""
        prefix.kill()
        env = dict(prefix.env, DISPLAY=screen.display)
        prefix.run(['reg', 'add', r'HKCU\Control Panel\Desktop', '/v', 'LogPixels', '/t', 'REG_DWORD',
                    '/d', str(dpi), '/f'], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        process = prefix.start([r'C:\Lumirek\Lumirek.exe'], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        state = wait_for(lambda: probe(env, 'state', TITLE), timeout=60)
        self.assertIsNotNone(state, 'the window appears')
        return process, env, state

    def close(self, process, env):
        probe(env, 'close', TITLE)
        self.assertEqual(process.wait(timeout=30), 0, 'closing the window ends the program with 0')

    def test_placement_on_each_screen(self):
        # (screen width, height, DPI): expected outer rectangle in physical pixels
        cases = [
            ((1920, 1080, 96), '300,110,1320,860'),
            ((1366, 768, 96), '23,30,1320,708'),
            ((1280, 720, 96), '20,30,1240,660'),
            ((3840, 2160, 192), '1260,650,1320,860'),
        ]
        for (width, height, dpi), rect in cases:
            with self.subTest(screen=f'{width}x{height}', dpi=dpi), VirtualScreen(width, height) as screen:
                process, env, state = self.start_on(screen, dpi)
                try:
                    # The window is visible from its creation on and is dressed and placed after.
                    state = wait_for(lambda: (s := probe(env, 'state', TITLE)) and s['rect'] == rect and s,
                                     timeout=30) or probe(env, 'state', TITLE)
                    self.assertEqual(state['class'], 'webview')
                    self.assertEqual(state['visible'], '1')
                    self.assertEqual(state['rect'], rect)
                finally:
                    self.close(process, env)
                    prefix.kill()

    def test_second_start_restores_and_raises_the_first_window(self):
        with VirtualScreen(1920, 1080) as screen:
            first, env, _ = self.start_on(screen, 96)
            try:
                probe(env, 'minimize', TITLE)
                self.assertEqual(wait_for(lambda: probe(env, 'state', TITLE)['iconic'] == '1', timeout=10), True)
                second = prefix.run([r'C:\Lumirek\Lumirek.exe'], env=env, timeout=60,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                self.assertEqual(second.returncode, 0)
                state = wait_for(lambda: (s := probe(env, 'state', TITLE)) and s['iconic'] == '0' and s, timeout=10)
                self.assertTrue(state, 'the first window is restored')
                self.assertEqual(state['foreground'], '1')
                self.assertIsNone(first.poll(), 'the first program keeps running')
            finally:
                self.close(first, env)
                prefix.kill()


if __name__ == '__main__':
    unittest.main(verbosity=2)
