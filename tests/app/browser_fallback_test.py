#!/usr/bin/env python3
"""The real Lumirek.exe under Wine, which has no WebView2: the window cannot be created, so the
program opens the application in a browser's app mode. Recorder programs stand in for the
browsers at their paths and write down the command line they were started with.

Usage: browser_fallback_test.py Lumirek.exe command_line_recorder.exe MIRROR2_ORIGIN WORK_DIR
"""
import os
import re
import shutil
import stat
import subprocess
import sys
import unittest
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', 'tools'))
from wineprefix import WinePrefix, wait_for  # noqa: E402

LUMIREK_EXE, RECORDER_EXE, MIRROR2, WORK = sys.argv[1:5]
del sys.argv[1:5]

INDEX_HTML = '<!DOCTYPE html><html lang="ru"><title>Проверка</title><p>local application</p></html>\n'
prefix = WinePrefix(os.path.join(WORK, 'prefix'))


def candidate_paths():
    users = [u for u in os.listdir(prefix.drive_c('users')) if u != 'Public']
    return [
        prefix.drive_c('Program Files (x86)', 'Microsoft', 'Edge', 'Application', 'msedge.exe'),
        prefix.drive_c('Program Files', 'Microsoft', 'Edge', 'Application', 'msedge.exe'),
        prefix.drive_c('Program Files', 'Google', 'Chrome', 'Application', 'chrome.exe'),
        prefix.drive_c('Program Files (x86)', 'Google', 'Chrome', 'Application', 'chrome.exe'),
        prefix.drive_c('users', users[0], 'AppData', 'Local', 'Yandex', 'YandexBrowser', 'Application', 'browser.exe'),
    ]


def install_browsers(numbers, folders=()):
    """Recorders at the candidate paths numbered (from 1); plain folders at those in folders."""
    for path in candidate_paths():
        for leftover in (path, path + '.log'):
            if os.path.isdir(leftover):
                shutil.rmtree(leftover)
            elif os.path.exists(leftover):
                os.remove(leftover)
    for number, path in enumerate(candidate_paths(), start=1):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if number in numbers:
            shutil.copy(RECORDER_EXE, path)
        elif number in folders:
            os.mkdir(path)


def recorded(number):
    log = candidate_paths()[number - 1] + '.log'
    if not os.path.exists(log):
        return ''
    with open(log, encoding='utf-8') as text:
        return text.read()


def recorded_soon(number):
    """The browser is started without waiting for it, so its record may come after the exit."""
    return wait_for(lambda: recorded(number), timeout=20)


def install_program(with_www, parts=('Lumirek',), index_html=INDEX_HTML):
    shutil.rmtree(prefix.drive_c(parts[0]), ignore_errors=True)
    folder = prefix.drive_c(*parts)
    os.makedirs(folder)
    shutil.copy(LUMIREK_EXE, os.path.join(folder, 'Lumirek.exe'))
    if with_www:
        os.makedirs(os.path.join(folder, 'www'))
        with open(os.path.join(folder, 'www', 'index.html'), 'w', encoding='utf-8') as index:
            index.write(index_html)
    return 'C:\\' + '\\'.join(parts) + '\\Lumirek.exe'


def app_mode_line(candidate_windows_path, address):
    return f'"{candidate_windows_path}" --app="{address}" --window-size=1320,860\n'


MIRROR2_ENTRY = MIRROR2 + '/?source=windows_app'
EDGE_X86 = r'C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe'


class BrowserFallback(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(WORK, exist_ok=True)
        prefix.create()

    @classmethod
    def tearDownClass(cls):
        prefix.kill()

    def tearDown(self):
        prefix.kill()

    def run_program(self, env=None):
        result = prefix.run([r'C:\Lumirek\Lumirek.exe'], timeout=60, env=env or prefix.env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return result.returncode

    def test_local_application_is_served_to_the_first_browser_while_the_process_lives(self):
        install_program(with_www=True)
        install_browsers({1, 3})
        process = prefix.start([r'C:\Lumirek\Lumirek.exe'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            line = wait_for(lambda: recorded(1), timeout=30)
            match = re.fullmatch(r'"(.*)" --app="(http://127\.0\.0\.1:([1-9][0-9]*)/index\.html\?source=windows_app)"'
                                 r' --window-size=1320,860\n', line)
            self.assertTrue(match, line)
            self.assertEqual(match.group(1), EDGE_X86)
            with urllib.request.urlopen(match.group(2), timeout=10) as response:
                self.assertEqual(response.status, 200)
                self.assertEqual(response.read().decode('utf-8'), INDEX_HTML)
            self.assertIsNone(process.poll(), 'the process keeps serving the browser')
            self.assertEqual(recorded(3), '', 'only the first browser found is started')
        finally:
            prefix.kill()
            process.wait(timeout=30)

    def test_a_new_start_opens_the_same_address_in_the_browser_again_and_exits(self):
        install_program(with_www=True)
        install_browsers({1, 3})
        process = prefix.start([r'C:\Lumirek\Lumirek.exe'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            first = wait_for(lambda: recorded(1), timeout=30)
            self.assertEqual(self.run_program(), 0)
            self.assertEqual(wait_for(lambda: recorded(1) if recorded(1) != first else '', timeout=30), first * 2)
            self.assertIsNone(process.poll(), 'the first process goes on serving the browser')
            self.assertEqual(self.run_program(), 0)
            self.assertEqual(wait_for(lambda: recorded(1) if recorded(1) != first * 2 else '', timeout=30), first * 3)
            self.assertEqual(recorded(3), '', 'the same candidate each time')
            address = re.search(r'--app="([^"]+)"', first).group(1)
            with urllib.request.urlopen(address, timeout=10) as response:
                self.assertEqual(response.read().decode('utf-8'), INDEX_HTML)
        finally:
            prefix.kill()
            process.wait(timeout=30)

    def test_the_local_application_keeps_its_address_from_one_start_to_the_next(self):
        install_program(with_www=True)
        install_browsers({1})
        addresses = []
        for _ in range(2):
            process = prefix.start([r'C:\Lumirek\Lumirek.exe'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                line = wait_for(lambda: recorded(1), timeout=30)
                addresses.append(re.search(r'--app="([^"]+)"', line).group(1))
                with urllib.request.urlopen(addresses[-1], timeout=10) as response:
                    self.assertEqual(response.status, 200)
            finally:
                prefix.kill()
                process.wait(timeout=30)
            install_browsers({1})
        self.assertEqual(addresses[0], addresses[1])

    def test_an_installation_path_longer_than_max_path_serves_its_own_www(self):
        parts = ('Lumirek', 'a' * 100, 'b' * 100, 'c' * 100)
        index_html = '<!DOCTYPE html><p>deep installation</p>\n'
        program = install_program(with_www=True, parts=parts, index_html=index_html)
        self.assertGreater(len(program), 260)
        install_browsers({1})
        process = prefix.start([program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            line = wait_for(lambda: recorded(1), timeout=30)
            match = re.search(r'--app="(http://127\.0\.0\.1:[0-9]+/index\.html\?source=windows_app)"', line)
            self.assertTrue(match, line)
            with urllib.request.urlopen(match.group(1), timeout=10) as response:
                self.assertEqual(response.read().decode('utf-8'), index_html)
        finally:
            prefix.kill()
            process.wait(timeout=30)

    def test_without_www_the_second_mirror_opens_and_the_process_exits_at_once(self):
        install_program(with_www=False)
        install_browsers({1})
        self.assertEqual(self.run_program(), 0)
        self.assertEqual(recorded_soon(1), app_mode_line(EDGE_X86, MIRROR2_ENTRY))

    def test_candidate_order(self):
        install_program(with_www=False)
        windows_paths = [r'C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe',
                         r'C:\Program Files\Microsoft\Edge\Application\msedge.exe',
                         r'C:\Program Files\Google\Chrome\Application\chrome.exe',
                         r'C:\Program Files (x86)\Google\Chrome\Application\chrome.exe']
        cases = [({2, 3, 4, 5}, (), 2), ({3, 4, 5}, (), 3), ({4, 5}, (), 4), ({5}, (), 5), ({2}, {1}, 2)]
        for installed, folders, expected in cases:
            with self.subTest(installed=sorted(installed), folders=sorted(folders)):
                install_browsers(installed, folders)
                self.assertEqual(self.run_program(), 0)
                line = recorded_soon(expected)
                if expected == 5:
                    self.assertRegex(line, r'^"C:\\users\\[^\\]+\\AppData\\Local\\Yandex\\YandexBrowser\\Application\\'
                                           r'browser\.exe" --app="' + re.escape(MIRROR2_ENTRY) + r'" --window-size=1320,860\n$')
                else:
                    self.assertEqual(line, app_mode_line(windows_paths[expected - 1], MIRROR2_ENTRY))
                others = [n for n in installed if n != expected]
                self.assertEqual([recorded(n) for n in others], [''] * len(others))

    def test_with_no_browser_the_default_handler_gets_the_address(self):
        install_program(with_www=False)
        install_browsers(set())
        fake_bin = os.path.join(WORK, 'fakebin')
        os.makedirs(fake_bin, exist_ok=True)
        urls = os.path.join(WORK, 'default-handler.log')
        if os.path.exists(urls):
            os.remove(urls)
        opener = os.path.join(fake_bin, 'xdg-open')
        with open(opener, 'w') as script:
            script.write(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{urls}"\n')
        os.chmod(opener, os.stat(opener).st_mode | stat.S_IEXEC)
        env = dict(prefix.env, PATH=fake_bin + os.pathsep + prefix.env['PATH'])
        prefix.kill()  # the shell's browser launcher must start under this PATH
        self.assertEqual(self.run_program(env=env), 0)
        def handler_log():
            if not os.path.exists(urls):
                return ''
            with open(urls) as text:
                return text.read()
        self.assertEqual(wait_for(handler_log, timeout=20), MIRROR2_ENTRY + '\n')


if __name__ == '__main__':
    unittest.main(verbosity=2)
