"""Configuring a release: the placeholder cloud mirrors stop a release build and make any other
build warn once; code signing takes its certificate from the cache or the environment and says
once when there is none."""
import argparse
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ARGS = None
REAL = {1: 'https://primary.example.org', 2: 'http://mirror-a.example.org',
        3: 'http://mirror-b.example.org', 4: 'https://app.example.org'}
PLACEHOLDER_ERROR = 'A release build needs the real cloud mirrors'
PLACEHOLDER_WARNING = 'Cloud mirrors under the placeholder domain lumirek.example'


def mirror_options(mirrors):
    return [f'-DLUMIREK_MIRROR_{n}={origin}' for n, origin in mirrors.items()]


def run_module(release, mirrors):
    return subprocess.run(['cmake', f'-DLUMIREK_RELEASE={release}', *mirror_options(mirrors),
                           '-P', str(Path(ARGS.source, 'cmake', 'cloud_mirrors.cmake'))],
                          capture_output=True, text=True)


class PlaceholderMirrors(unittest.TestCase):
    def test_cases(self):
        cases = [
            # release, mirrors given (the rest keep their defaults), fails, placeholders named
            ('ON', {}, True, [1, 2, 3, 4]),
            ('ON', {**REAL, 3: 'http://MIRROR-B.Lumirek.Example.'}, True, [3]),
            ('ON', {**REAL, 1: 'https://lumirek.example:8443'}, True, [1]),
            ('ON', REAL, False, []),
            ('ON', {**REAL, 4: 'https://notlumirek.example'}, False, []),
            ('OFF', {}, False, [1, 2, 3, 4]),
            ('OFF', {**REAL, 2: 'http://mirror-a.lumirek.example'}, False, [2]),
            ('OFF', REAL, False, []),
        ]
        for release, mirrors, fails, named in cases:
            with self.subTest(release=release, mirrors=mirrors):
                result = run_module(release, mirrors)
                self.assertEqual(result.returncode != 0, fails, result.stderr)
                if fails:
                    self.assertIn(PLACEHOLDER_ERROR, result.stderr)
                    self.assertNotIn(PLACEHOLDER_WARNING, result.stderr)
                else:
                    self.assertEqual(result.stderr.count(PLACEHOLDER_WARNING), 1 if named else 0,
                                     result.stderr)
                for n in range(1, 5):
                    self.assertEqual(f'LUMIREK_MIRROR_{n}=' in result.stderr, n in named, result.stderr)

    def test_configuring_a_release_with_placeholders_stops_before_generating(self):
        with tempfile.TemporaryDirectory() as build:
            result = subprocess.run(
                ['cmake', '-S', ARGS.source, '-B', build, '-DLUMIREK_RELEASE=ON',
                 f'-DCMAKE_TOOLCHAIN_FILE={ARGS.source}/cmake/mingw-w64-x86_64-posix.cmake',
                 *mirror_options({**REAL, 2: 'http://mirror-a.lumirek.example'})],
                capture_output=True, text=True)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn(PLACEHOLDER_ERROR, result.stderr)
            self.assertIn('LUMIREK_MIRROR_2=http://mirror-a.lumirek.example', result.stderr)
            self.assertFalse(Path(build, 'Makefile').exists())


NOT_SIGNED = 'Code signing: no certificate (LUMIREK_SIGN_CERT), Lumirek.exe, the uninstaller and the installer are not signed'


class SigningConfiguration(unittest.TestCase):
    def configure(self, folder, options=(), env=None):
        environment = {k: v for k, v in os.environ.items() if not k.startswith('LUMIREK_SIGN_')}
        environment.update(env or {})
        return subprocess.run(['cmake', *options, '-P', str(Path(ARGS.source, 'cmake', 'code_signing.cmake'))],
                              cwd=folder, env=environment, capture_output=True, text=True)

    def test_cases(self):
        with tempfile.TemporaryDirectory() as folder:
            for name in ('cert.pem', 'key.pem', 'bundle.pfx', "it's.pem"):
                Path(folder, name).write_text('-')
            cert, key, bundle = (f'{folder}/{n}' for n in ('cert.pem', 'key.pem', 'bundle.pfx'))
            cases = [
                # options, environment, error (None: configures), message, signing arguments
                ([], {}, None, NOT_SIGNED, None),
                ([f'-DLUMIREK_SIGN_CERT={cert}', f'-DLUMIREK_SIGN_KEY={key}'], {}, None,
                 f'Code signing: {cert}, without a timestamp', f"-certs \"$cert\" -key \"$key\""),
                ([], {'LUMIREK_SIGN_CERT': cert, 'LUMIREK_SIGN_KEY': key, 'LUMIREK_SIGN_TIMESTAMP_URL': 'http://ts.example.org'},
                 None, f'Code signing: {cert}, timestamps from http://ts.example.org', '-ts "$timestamp_url"'),
                ([f'-DLUMIREK_SIGN_CERT={bundle}'], {}, None, f'Code signing: {bundle}, without a timestamp',
                 '-pkcs12 "$cert"'),
                ([f'-DLUMIREK_SIGN_CERT={cert}'], {}, 'names certificates without a key', None, None),
                ([f'-DLUMIREK_SIGN_CERT={folder}/missing.pem', f'-DLUMIREK_SIGN_KEY={key}'], {}, 'does not exist',
                 None, None),
                ([f"-DLUMIREK_SIGN_CERT={folder}/it's.pem", f'-DLUMIREK_SIGN_KEY={key}'], {},
                 'must not hold a single quote', None, None),
            ]
            for options, env, error, message, arguments in cases:
                with self.subTest(options=options, env=env):
                    script = Path(folder, 'sign_file.sh')
                    script.unlink(missing_ok=True)
                    result = self.configure(folder, options, env)
                    output = result.stdout + result.stderr
                    if error:
                        self.assertNotEqual(result.returncode, 0)
                        self.assertIn(error, output)
                        continue
                    self.assertEqual(result.returncode, 0, output)
                    self.assertEqual(output.count('Code signing:'), 1, output)
                    self.assertIn(message, output)
                    self.assertEqual(script.exists(), arguments is not None)
                    if arguments:
                        text = script.read_text()
                        self.assertIn(arguments, text)
                        self.assertNotRegex(text, r'@[A-Z_]+@')  # every setting filled in


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument('--source', required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], '-v', *rest])


if __name__ == '__main__':
    main()
