"""A release build refuses the placeholder cloud mirrors; any other build warns once about them."""
import argparse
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


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument('--source', required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], '-v', *rest])


if __name__ == '__main__':
    main()
