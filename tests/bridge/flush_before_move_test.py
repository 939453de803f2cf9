#!/usr/bin/env python3
"""The bridge's replacing write puts its content on the medium before the temporary file takes
the old file's place: users pull the card out as soon as the page says the sound is written.
Seen from Linux, as the kernel sees Wine do it: strace follows the writing program and the Wine
server that it starts (the server renames files), and the temporary file's fsync must end before
its rename.

Usage: flush_before_move_test.py write_replacing_probe.exe WORK_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', 'tools'))
from wineprefix import WinePrefix  # noqa: E402

PROBE, WORK = sys.argv[1:3]
del sys.argv[1:3]

TEMPORARY = r'[^"<>]*/~lum[0-9a-f]{8}\.tmp'
FLUSH = re.compile(r'\b(?:fsync|fdatasync)\(\d+<(' + TEMPORARY + r')>')
RENAME = re.compile(r'\brename(?:at2?)?\((?:[^,]+, )?"(' + TEMPORARY + r')", (?:[^,]+, )?"([^"]+)"')


class FlushBeforeMove(unittest.TestCase):
    def test_the_temporary_file_is_flushed_before_it_is_renamed(self):
        prefix = WinePrefix(os.path.join(WORK, 'prefix')).create()
        card = os.path.join(WORK, 'card')
        shutil.rmtree(card, ignore_errors=True)
        os.makedirs(card)
        trace = os.path.join(WORK, 'trace.log')
        target = os.path.join(card, 'hello.wav')
        # No server runs for the prefix: the one that the program starts is followed too, and
        # strace ends with it, once the program has ended.
        prefix.kill()
        traced = subprocess.run(['strace', '-f', '--seccomp-bpf', '-qq', '-y', '-o', trace,
                                 '-e', 'trace=fsync,fdatasync,rename,renameat,renameat2', '-e', 'signal=none',
                                 'wine', PROBE, 'Z:' + target.replace('/', '\\')],
                                env=prefix.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(traced.returncode, 0, traced.stderr.decode(errors='replace'))
        with open(target, 'rb') as written:
            self.assertEqual(written.read(), b'RIFF')
        with open(trace, encoding='utf-8', errors='replace') as log:
            lines = log.read().splitlines()
        # The server names files through the prefix's drive links (dosdevices/z:/...).
        def same_file(path, other):
            return os.path.realpath(path) == os.path.realpath(other)
        renames = [(i, m) for i, m in ((i, RENAME.search(line)) for i, line in enumerate(lines)) if m]
        moves = [(i, m.group(1)) for i, m in renames if same_file(m.group(2), target)]
        self.assertEqual(len(moves), 1, f'one rename of a temporary file to {target}:\n' + '\n'.join(lines))
        moved_at, temporary = moves[0]
        flushed = [i for i, line in enumerate(lines)
                   if (m := FLUSH.search(line)) and same_file(m.group(1), temporary)]
        self.assertTrue(flushed and flushed[0] < moved_at,
                        f'{temporary} is flushed before it is renamed:\n' + '\n'.join(lines))


if __name__ == '__main__':
    unittest.main(verbosity=2)
