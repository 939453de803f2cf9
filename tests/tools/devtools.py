"""A small DevTools protocol client for tests: a page of a running browser, found by its address
through the browser's /json/list, driven over a WebSocket of the standard library's sockets."""
import base64
import json
import os
import socket
import struct
import urllib.request


class DevToolsError(Exception):
    pass


def page_targets(port):
    with urllib.request.urlopen(f'http://127.0.0.1:{port}/json/list', timeout=10) as response:
        return [t for t in json.load(response) if t.get('type') == 'page']


class PageSession:
    def __init__(self, websocket_url, timeout=60):
        host_port, path = websocket_url[len('ws://'):].split('/', 1)
        host, port = host_port.split(':')
        self.sock = socket.create_connection((host, int(port)), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f'GET /{path} HTTP/1.1\r\nHost: {host_port}\r\nUpgrade: websocket\r\n'
                           f'Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n').encode())
        response = b''
        while b'\r\n\r\n' not in response:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise DevToolsError('no upgrade response')
            response += chunk
        if not response.startswith(b'HTTP/1.1 101'):
            raise DevToolsError(response.split(b'\r\n')[0].decode())
        self.buffer = response.split(b'\r\n\r\n', 1)[1]
        self.next_id = 1

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _read(self, size):
        while len(self.buffer) < size:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise DevToolsError('connection closed')
            self.buffer += chunk
        data, self.buffer = self.buffer[:size], self.buffer[size:]
        return data

    def _send(self, text):
        payload = text.encode()
        mask = os.urandom(4)
        header = bytes([0x81])
        if len(payload) < 126:
            header += bytes([0x80 | len(payload)])
        elif len(payload) < 65536:
            header += bytes([0x80 | 126]) + struct.pack('>H', len(payload))
        else:
            header += bytes([0x80 | 127]) + struct.pack('>Q', len(payload))
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload)) if len(payload) < 4096 else \
            (int.from_bytes(payload, 'big') ^ int.from_bytes((mask * (len(payload) // 4 + 1))[:len(payload)], 'big')
             ).to_bytes(len(payload), 'big')
        self.sock.sendall(header + mask + masked)

    def _receive(self):
        message = b''
        while True:
            first, second = self._read(2)
            size = second & 0x7F
            if size == 126:
                size = struct.unpack('>H', self._read(2))[0]
            elif size == 127:
                size = struct.unpack('>Q', self._read(8))[0]
            payload = self._read(size)
            opcode = first & 0x0F
            if opcode == 0x8:
                raise DevToolsError('connection closed')
            if opcode in (0x9, 0xA):
                continue
            message += payload
            if first & 0x80:
                return json.loads(message)

    def command(self, method, **params):
        command_id = self.next_id
        self.next_id += 1
        self._send(json.dumps({'id': command_id, 'method': method, 'params': params}))
        while True:
            message = self._receive()
            if message.get('id') == command_id:
                if 'error' in message:
                    raise DevToolsError(message['error'].get('message'))
                return message['result']

    def evaluate(self, expression):
        """The value of an expression (awaited when it is a promise); raises on an exception."""
        result = self.command('Runtime.evaluate', expression=expression, awaitPromise=True, returnByValue=True)
        if 'exceptionDetails' in result:
            details = result['exceptionDetails']
            raise DevToolsError(details.get('exception', {}).get('description') or details.get('text'))
        return result['result'].get('value')
