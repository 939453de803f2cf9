"""A folder served by serve_folder.exe under Wine, and a plain HTTP client for it."""
import errno
import os
import random
import socket
import subprocess
import tempfile


def wine_path(linux_path):
    return 'Z:' + os.path.abspath(linux_path).replace('/', '\\')


def make_www(folder, big_size, seed=1):
    """The sample web application's kinds of files, one large binary among them."""
    rng = random.Random(seed)
    files = {
        'index.html': b'<!DOCTYPE html><title>Lumirek</title><script src="app.js"></script>\n',
        'app.js': b'console.log("app");\n' * 200,
        'style.css': b'body { margin: 0 }\n',
        'data.json': b'{"voices": []}',
        'logo.png': rng.randbytes(70_000),
        'favicon.ico': rng.randbytes(4_000),
        'manifest.webmanifest': b'{"name":"Lumirek"}',
        'page.htm': b'<p>htm</p>',
        'empty.txt': b'',
        'assets/sound.wav': rng.randbytes(300_000),
        '\u0417\u0432\u0443\u043a.png': b'cyrillic name',
        'big.bin': rng.randbytes(big_size),
    }
    for name, data in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)
    return files


class ServedFolder:
    """Starts serve_folder.exe on a folder and stops it when its input is closed."""

    def __init__(self, emulator, exe, folder, before_start=None):
        """before_start(process) runs while the program waits to start its server."""
        options = ['--start-on-input'] if before_start else []
        self.process = subprocess.Popen([emulator, exe, wine_path(folder), *options], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE)
        if before_start:
            self.process.stdout.readline()  # "waiting"
            before_start(self.process)
            self.process.stdin.write(b'\n')
            self.process.stdin.flush()
        line = self.process.stdout.readline().decode().strip()
        self.port = int(line) if line.isdigit() else 0

    def stop(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def get_request(port, target, method='GET'):
    """A request for the target as the program's window sends it to the server on port."""
    return f'{method} {target} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n'.encode()


def exchange(port, request, host='127.0.0.1', timeout=60):
    """Sends request bytes and returns all bytes up to the server's close. A server that closes
    before reading the whole request may reset the connection: that counts as closed."""
    with socket.create_connection((host, port), timeout=timeout) as client:
        try:
            client.sendall(request)
            client.shutdown(socket.SHUT_WR)
        except (BrokenPipeError, ConnectionResetError):
            pass
        except OSError as error:
            # A reset that arrived before the shutdown leaves the socket not connected.
            if error.errno != errno.ENOTCONN:
                raise
        chunks = []
        try:
            while True:
                chunk = client.recv(1 << 20)
                if not chunk:
                    break
                chunks.append(chunk)
        except ConnectionResetError:
            return None
        return b''.join(chunks)


def split_response(response):
    """(status line, {header: value}, body) of a response with a header."""
    head, _, body = response.partition(b'\r\n\r\n')
    lines = head.decode('latin-1').split('\r\n')
    headers = dict(line.split(': ', 1) for line in lines[1:])
    return lines[0], headers, body
