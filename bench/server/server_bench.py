"""Requests per second, latency and throughput of the local web server under Wine, next to
python3 -m http.server serving the same folder on this machine, with the same clients.
Usage: server_bench.py EMULATOR serve_folder.exe [seconds per load]"""
import concurrent.futures
import os
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests', 'server'))
from served_folder import ServedFolder, make_www  # noqa: E402

SMALL_CLIENTS = 32
LARGE_CLIENTS = 8
LARGE_SIZE = 20 * 1024 * 1024


def fetch(port, target):
    """Bytes of one whole response, one connection per request as both servers do it."""
    with socket.create_connection(('127.0.0.1', port)) as client:
        client.sendall(f'GET {target} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n'.encode())
        received = 0
        while chunk := client.recv(1 << 20):
            received += len(chunk)
        return received


def load(port, target, clients, seconds):
    """(requests, bytes, latencies) of clients fetching target over and over for the given time."""
    deadline = time.monotonic() + seconds

    def client():
        latencies, received = [], 0
        while time.monotonic() < deadline:
            start = time.perf_counter()
            received += fetch(port, target)
            latencies.append(time.perf_counter() - start)
        return latencies, received

    with concurrent.futures.ThreadPoolExecutor(max_workers=clients) as pool:
        results = list(pool.map(lambda _: client(), range(clients)))
    latencies = sorted(latency for result in results for latency in result[0])
    return latencies, sum(result[1] for result in results)


def python_http_server(folder):
    process = subprocess.Popen(['/usr/bin/python3', '-u', '-m', 'http.server', '0', '--bind', '127.0.0.1',
                                '--directory', folder], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    port = int(re.search(rb'port (\d+)', process.stdout.readline()).group(1))
    return process, port


def report(name, port, seconds):
    latencies, _ = load(port, '/index.html', SMALL_CLIENTS, seconds)
    percentile = lambda p: latencies[min(len(latencies) - 1, int(len(latencies) * p))] * 1000
    small = (f'{len(latencies) / seconds:9.0f} req/s   latency ms p50 {percentile(0.5):6.2f}  '
             f'p99 {percentile(0.99):7.2f}  mean {statistics.fmean(latencies) * 1000:6.2f}')
    large_latencies, received = load(port, '/big.bin', LARGE_CLIENTS, seconds)
    large = f'{received / seconds / 1e6:9.1f} MB/s   ({len(large_latencies)} files of 20 MiB)'
    print(f'{name:<22} small file, {SMALL_CLIENTS} clients: {small}')
    print(f'{"":<22} large file, {LARGE_CLIENTS} clients: {large}', flush=True)


def resident_kib(marker):
    """Resident memory of the Wine process whose command line holds marker (the served folder's
    name, which no other process has), in KiB: the largest of them, since Wine's launcher holds it
    too."""
    largest = 0
    for pid in filter(str.isdigit, os.listdir('/proc')):
        try:
            with open(f'/proc/{pid}/cmdline', 'rb') as cmdline:
                if marker.encode() not in cmdline.read():
                    continue
            with open(f'/proc/{pid}/status') as status:
                for line in status:
                    if line.startswith('VmRSS:'):
                        largest = max(largest, int(line.split()[1]))
        except OSError:
            continue
    return largest


def stalled_downloads(port, clients, folder):
    """Server memory with `clients` downloads of the large file that read nothing after the first bytes."""
    marker = os.path.basename(folder)
    before = resident_kib(marker)
    sockets = []
    for _ in range(clients):
        client = socket.create_connection(('127.0.0.1', port))
        client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        client.sendall(b'GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n')
        client.recv(1)
        sockets.append(client)
    time.sleep(2)  # a figure to print, not a pass condition: let the server fill its buffers
    during = resident_kib(marker)
    for client in sockets:
        client.close()
    print(f'local server (Wine)    {clients} stalled downloads of 20 MiB: resident memory '
          f'{before / 1024:.1f} MiB before, {during / 1024:.1f} MiB while they stall', flush=True)


def main():
    emulator, exe = sys.argv[1:3]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 5
    with tempfile.TemporaryDirectory(prefix='lum-bench-') as folder:
        make_www(folder, LARGE_SIZE)
        server = ServedFolder(emulator, exe, folder)
        python, python_port = python_http_server(folder)
        try:
            print(f'{seconds:g} s per load, one connection per request, clients in one Python process')
            report('local server (Wine)', server.port, seconds)
            report('python3 -m http.server', python_port, seconds)
            stalled_downloads(server.port, 64, folder)
        finally:
            server.stop()
            python.terminate()
            python.wait()


if __name__ == '__main__':
    main()
