"""The server under Wine reached from Linux: curl and Python clients.
Usage: linux_clients_test.py EMULATOR serve_folder.exe"""
import concurrent.futures
import os
import random
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from served_folder import ServedFolder, exchange, get_request, make_www, split_response

BAD_REQUEST = b'HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n'
FORBIDDEN = b'HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n'
NOT_FOUND = (b'HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n'
             b'Connection: close\r\n\r\nNot Found')
TYPES = {
    'index.html': 'text/html; charset=utf-8',
    'app.js': 'application/javascript; charset=utf-8',
    'style.css': 'text/css; charset=utf-8',
    'data.json': 'application/json; charset=utf-8',
    'logo.png': 'image/png',
    'favicon.ico': 'image/x-icon',
    'manifest.webmanifest': 'application/manifest+json',
    'page.htm': 'application/octet-stream',
    'empty.txt': 'text/plain; charset=utf-8',
    'assets/sound.wav': 'audio/wav',
    'big.bin': 'application/octet-stream',
}


class LinuxClients(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix='lum-served-')
        cls.files = make_www(cls.folder.name, big_size=20 * 1024 * 1024)
        cls.server = ServedFolder(EMULATOR, EXE, cls.folder.name)
        cls.port = cls.server.port
        assert cls.port != 0

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.folder.cleanup()

    def curl(self, target, *options):
        result = subprocess.run(['curl', '-sS', '--path-as-is', '-D', '-', *options,
                                 f'http://127.0.0.1:{self.port}{target}'], capture_output=True, check=True)
        return result.stdout

    def test_curl_gets_every_file_byte_for_byte(self):
        for name, content_type in TYPES.items():
            with self.subTest(name):
                status, headers, body = split_response(self.curl('/' + name))
                self.assertEqual(status, 'HTTP/1.1 200 OK')
                self.assertEqual(headers, {'Content-Type': content_type, 'Content-Length': str(len(body)),
                                           'Cache-Control': 'no-cache', 'Connection': 'close'})
                self.assertEqual(body, self.files[name])

    def test_curl_gets_refusals_and_misses(self):
        cases = {
            '/a/../index.html': FORBIDDEN,
            '/notes..txt': FORBIDDEN,
            '/missing.js': NOT_FOUND,
            '/assets/': NOT_FOUND,
            '/con.txt': NOT_FOUND,
            '/index.html::$DATA': NOT_FOUND,
        }
        for target, response in cases.items():
            with self.subTest(target):
                self.assertEqual(self.curl(target), response)

    def test_a_foreign_host_reads_nothing(self):
        rebinding = f'rebind.attacker.example:{self.port}'
        cases = {
            'DNS rebinding': ['--resolve', f'{rebinding}:127.0.0.1', f'http://{rebinding}/index.html'],
            'DNS rebinding, missing file': ['--resolve', f'{rebinding}:127.0.0.1', f'http://{rebinding}/missing.js'],
            'localhost': [f'http://localhost:{self.port}/app.js', '--ipv4'],
            'no Host': ['-H', 'Host:', f'http://127.0.0.1:{self.port}/app.js'],
            'HTTP/1.0 without Host': ['-0', '-H', 'Host:', f'http://127.0.0.1:{self.port}/app.js'],
        }
        for name, arguments in cases.items():
            with self.subTest(name):
                result = subprocess.run(['curl', '-sS', '-D', '-', *arguments], capture_output=True, check=True)
                self.assertEqual(result.stdout, BAD_REQUEST)
        # The program's own address, as curl writes it, is answered.
        self.assertEqual(split_response(self.curl('/app.js'))[2], self.files['app.js'])

    def test_utf8_target_finds_the_file(self):
        response = exchange(self.port, f'GET /\u0417\u0432\u0443\u043a.png HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\n\r\n'.encode())
        self.assertEqual(split_response(response)[2], b'cyrillic name')

    def test_an_edited_file_is_served_as_it_is_now(self):
        # Small files are answered from memory while their stamp stays the same, once it is a few
        # seconds old. The folder is the user's to edit while the program runs: every edit shows,
        # even one that keeps the size and sets the write time back, as a copy that keeps times does.
        path = os.path.join(self.folder.name, 'edited.js')

        def body():
            status, _, content = split_response(exchange(self.port, get_request(self.port, '/edited.js')))
            return status, content

        def rewrite(content, keep_times):
            times = os.stat(path) if keep_times else None
            with open(path, 'wb') as f:
                f.write(content)
            if times:
                os.utime(path, ns=(times.st_atime_ns, times.st_mtime_ns))

        rewrite(b'first version', keep_times=False)
        time.sleep(3.5)  # the stamp has settled: the answer is kept
        self.assertEqual(body(), ('HTTP/1.1 200 OK', b'first version'))
        self.assertEqual(body(), ('HTTP/1.1 200 OK', b'first version'))
        rewrite(b'other version', keep_times=True)
        self.assertEqual(body(), ('HTTP/1.1 200 OK', b'other version'))
        time.sleep(3.5)
        self.assertEqual(body(), ('HTTP/1.1 200 OK', b'other version'))
        rewrite(b'a longer third version', keep_times=False)
        self.assertEqual(body(), ('HTTP/1.1 200 OK', b'a longer third version'))
        time.sleep(3.5)
        self.assertEqual(body(), ('HTTP/1.1 200 OK', b'a longer third version'))
        os.remove(path)
        self.assertEqual(exchange(self.port, get_request(self.port, '/edited.js')), NOT_FOUND)
        os.mkdir(path)
        try:
            self.assertEqual(exchange(self.port, get_request(self.port, '/edited.js')), NOT_FOUND)
        finally:
            os.rmdir(path)

    def test_reachable_at_127_0_0_1_only(self):
        socket.create_connection(('127.0.0.1', self.port), timeout=5).close()
        addresses = [('127.0.0.2', socket.AF_INET), ('::1', socket.AF_INET6)]
        for address in subprocess.run(['hostname', '-I'], capture_output=True, text=True).stdout.split():
            addresses.append((address, socket.AF_INET6 if ':' in address else socket.AF_INET))
        for address, family in addresses:
            with self.subTest(address), socket.socket(family, socket.SOCK_STREAM) as client:
                client.settimeout(5)
                self.assertNotEqual(client.connect_ex((address, self.port)), 0)

    def test_64_clients_at_once_get_identical_bodies(self):
        names = ['index.html', 'app.js', 'logo.png', 'big.bin', 'style.css', 'assets/sound.wav']

        def client(number):
            # Every client fetches the large file and a few small ones, in an order of its own.
            order = names[number % len(names):] + names[:number % len(names)]
            return [(name, exchange(self.port, f'GET /{name} HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\n\r\n'.encode()))
                    for name in order]

        with concurrent.futures.ThreadPoolExecutor(max_workers=64) as pool:
            results = list(pool.map(client, range(64)))
        for fetched in results:
            for name, response in fetched:
                self.assertIsNotNone(response, name)
                status, headers, body = split_response(response)
                self.assertEqual(status, 'HTTP/1.1 200 OK', name)
                self.assertEqual(headers['Content-Length'], str(len(self.files[name])), name)
                self.assertTrue(body == self.files[name], f'{name}: body differs')

    def test_bursts_of_connections_never_leave_the_listener_deaf(self):
        # A page opens several connections at once and drops some it no longer needs. Under Wine
        # the listening socket could report a connection that had already been taken and then
        # report none again: the server went deaf after a few dozen such bursts.
        request = f'GET /app.js HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\nConnection: close\r\n\r\n'.encode()

        def fetch():
            with socket.create_connection(('127.0.0.1', self.port), timeout=10) as client:
                client.sendall(request)
                received = b''
                while chunk := client.recv(65536):
                    received += chunk
                return received

        def drop():
            with socket.create_connection(('127.0.0.1', self.port), timeout=10) as client:
                client.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))

        for burst in range(120):
            clients = [threading.Thread(target=fetch) for _ in range(6)] + [threading.Thread(target=drop) for _ in range(2)]
            for client in clients:
                client.start()
            for client in clients:
                client.join()
            time.sleep(0.02 * (burst % 5))
            # The lone request after the burst: a listener that sleeps through it never answers.
            try:
                status, _, body = split_response(fetch())
            except TimeoutError:
                self.fail(f'no answer after burst {burst}')
            self.assertEqual((status, body), ('HTTP/1.1 200 OK', self.files['app.js']), f'after burst {burst}')

    def test_random_and_mutated_requests_leave_the_server_up(self):
        # A fixed seed and count, so that a run fails or passes the same way every time;
        # LUM_FUZZ_SEED tries other inputs.
        seed = int(os.environ.get('LUM_FUZZ_SEED', 20261216))
        rng = random.Random(seed)
        host = f'Host: 127.0.0.1:{self.port}\r\n'.encode()
        seeds = [b'GET /index.html?source=windows_app HTTP/1.1\r\n' + host + b'\r\n',
                 b'GET /app.js HTTP/1.1\r\n' + host + b'\r\n', b'HEAD /assets/sound.wav HTTP/1.0\r\n' + host + b'\r\n',
                 b'GET /a/../x HTTP/1.1\r\n' + host + b'\r\n', b'GET /COM1.txt HTTP/1.1\r\n' + host + b'\r\n',
                 '/\u0417\u0432\u0443\u043a.png'.encode()]
        pieces = [b' ', b'  ', b'/', b'\\', b'..', b'?', b'#', b':', b'%00', b'\x00', b'\r\n', b'con', b'NUL.',
                  b'\xff\xfe', b'\xd0', b'index.html', b'assets', b'*', b'$DATA', b'\t']

        def mutated():
            kind = rng.randrange(5)
            if kind == 0:
                return rng.randbytes(rng.randrange(0, 6000))
            text = bytearray(rng.choice(seeds))
            for _ in range(rng.randrange(1, 6)):
                position = rng.randrange(len(text) + 1)
                if kind == 1:
                    text[position:position] = rng.choice(pieces)
                elif kind == 2 and text:
                    text[min(position, len(text) - 1)] = rng.randrange(256)
                elif kind == 3:
                    del text[position:position + rng.randrange(1, 8)]
                else:
                    text[position:position] = rng.choice(pieces) * rng.randrange(1, 1500)
            return bytes(text)

        bodies = set(self.files.values())
        count = 2500
        for number in range(count):
            request = mutated()
            response = exchange(self.port, request, timeout=30)
            message = f'seed {seed}, request {number} of {count} ({len(request)} bytes): {request!r}'
            self.assertIsNone(self.server.process.poll(), f'the server process ended after {message}')
            if response in (None, b'', BAD_REQUEST, FORBIDDEN, NOT_FOUND):
                continue
            status, headers, body = split_response(response)
            self.assertEqual(status, 'HTTP/1.1 200 OK', message)
            self.assertEqual(headers['Content-Length'], str(len(body)), message)
            self.assertIn(body, bodies, message)
        print(f'\n{count} random and mutated requests, seed {seed}', file=sys.stderr)
        self.assertEqual(split_response(exchange(self.port, b'GET /app.js HTTP/1.1\r\n' + host + b'\r\n'))[2],
                         self.files['app.js'])


PIDS_HIERARCHY = '/sys/fs/cgroup/pids'


class ThreadLimit:
    """A pids control group of its own that the server process is moved into, so that the
    system refuses it new threads while its limit is the number it has."""

    def __init__(self, pid):
        self.pid = pid
        self.group = os.path.join(PIDS_HIERARCHY, f'lum-server-test-{os.getpid()}-{pid}')
        os.mkdir(self.group)
        self.write('pids.max', 'max')
        self.write('cgroup.procs', str(pid))

    def write(self, name, value):
        with open(os.path.join(self.group, name), 'w') as f:
            f.write(value)

    def refuse_new_threads(self):
        self.write('pids.max', str(len(os.listdir(f'/proc/{self.pid}/task'))))

    def allow_threads(self):
        self.write('pids.max', 'max')

    def remove(self):
        if os.path.exists(f'/proc/{self.pid}'):
            with open(os.path.join(PIDS_HIERARCHY, 'cgroup.procs'), 'w') as f:
                f.write(str(self.pid))
        os.rmdir(self.group)


def thread_cap_unavailable():
    """Why the server's threads cannot be capped here, or None when they can."""
    if os.geteuid() != 0:
        return 'needs root: caps the server\'s threads through a pids control group (the test command runs as root)'
    if not os.access(PIDS_HIERARCHY, os.W_OK):
        return f'needs a writable pids control group hierarchy at {PIDS_HIERARCHY}'
    return None


@unittest.skipIf(thread_cap_unavailable(), thread_cap_unavailable())
class ThreadsRefused(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix='lum-threads-')
        self.files = make_www(self.folder.name, big_size=1000)
        self.limits = []

    def tearDown(self):
        for limit in self.limits:
            limit.remove()
        self.folder.cleanup()

    def limit(self, process):
        self.limits.append(ThreadLimit(process.pid))
        return self.limits[-1]

    def test_with_no_thread_to_spare_every_client_is_served_in_turn(self):
        server = ServedFolder(EMULATOR, EXE, self.folder.name)
        try:
            limit = self.limit(server.process)
            limit.refuse_new_threads()
            # More clients at once than the server keeps workers: they wait their turn.
            with concurrent.futures.ThreadPoolExecutor(max_workers=24) as pool:
                responses = list(pool.map(lambda _: exchange(server.port, get_request(server.port, '/app.js')),
                                          range(24)))
            for response in responses:
                self.assertEqual(split_response(response)[2], self.files['app.js'])
            limit.allow_threads()
            response = exchange(server.port, get_request(server.port, '/app.js'))
            self.assertEqual(split_response(response)[2], self.files['app.js'])
            self.assertIsNone(server.process.poll())
        finally:
            server.stop()

    def test_start_without_a_listener_thread_returns_0(self):
        server = ServedFolder(EMULATOR, EXE, self.folder.name,
                              before_start=lambda process: self.limit(process).refuse_new_threads())
        server.stop()
        self.assertEqual(server.port, 0)
        self.assertEqual(server.process.returncode, 1)  # the program's own exit for port 0, no crash


if __name__ == '__main__':
    EMULATOR, EXE = sys.argv[1:3]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
