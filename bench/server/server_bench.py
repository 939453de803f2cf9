"""The local web server under Wine, side by side with the server built from this tree and, when
given, an earlier build of it:
- first byte of a small file, one request at a time, and small-file throughput with 16 clients,
  against Wine's floor (winsock_floor.exe: one thread answering the same file from memory under the
  same Wine) and python3 -m http.server; the servers run at once and take turns, round by round;
- the sample page's load (index.html, then what it refers to over six connections, as a browser
  fetches it) against python3 -m http.server serving the same folder, also in turns;
- a flood of idle connections and stalled downloads, each on a fresh server.
Usage: server_bench.py EMULATOR serve_folder.exe --floor winsock_floor.exe --www WWW
                       [--before OLD_serve_folder.exe] [--hold SECONDS] [--seconds SECONDS_PER_LOAD]
                       [--rounds ROUNDS]"""
import argparse
import concurrent.futures
import contextlib
import multiprocessing
import os
import re
import resource
import select
import selectors
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests', 'server'))
from served_folder import ServedFolder, make_www, wine_path  # noqa: E402

FLOOD_CONNECTIONS = 2000
PAGE_CONNECTIONS = 6  # what a browser opens to one server at once
STALLED_DOWNLOADS = 64
SMALL_CLIENTS = 16
LARGE_SIZE = 20 * 1024 * 1024


def server_process(marker):
    """The Linux process of the Wine program whose command line holds marker (the served folder's
    name, which no other process has): the one with the most threads, since Wine's launcher
    holds the name too."""
    best, most = None, -1
    for pid in filter(str.isdigit, os.listdir('/proc')):
        try:
            with open(f'/proc/{pid}/cmdline', 'rb') as cmdline:
                if marker.encode() not in cmdline.read():
                    continue
            threads = len(os.listdir(f'/proc/{pid}/task'))
        except OSError:
            continue
        if threads > most:
            best, most = pid, threads
    return best


def usage(pid):
    """(resident MiB, committed address space MiB, threads) of a process."""
    figures = {}
    try:
        with open(f'/proc/{pid}/status') as status:
            for line in status:
                name, _, value = line.partition(':')
                figures[name] = (value.split() or ['0'])[0]
    except OSError:
        return 0.0, 0.0, 0
    return int(figures.get('VmRSS', 0)) / 1024, int(figures.get('VmSize', 0)) / 1024, int(figures.get('Threads', 0))


def read_answer(client, received=b'', piece=1 << 16):
    """The rest of one answer, read as a browser reads it: up to the announced length, after which
    the client closes (without a length, up to the server's close)."""
    while chunk := client.recv(piece):
        received += chunk
        head, blank, body = received.partition(b'\r\n\r\n')
        length = re.search(rb'(?i)\r\nContent-Length: (\d+)', head) if blank else None
        if length and len(body) >= int(length.group(1)):
            break
    return received


def fetch(port, target, timeout=60):
    """Bytes of one whole response on a connection of its own, read as a browser reads it: up to the
    announced length, then the client closes (a client without a length reads to the close)."""
    with socket.create_connection(('127.0.0.1', port), timeout=timeout) as client:
        client.sendall(f'GET {target} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n'.encode())
        return len(read_answer(client, piece=1 << 20))


def timed_fetch(port, target):
    start = time.perf_counter()
    try:
        received = fetch(port, target, timeout=30)
    except OSError:
        received = 0
    return time.perf_counter() - start, received


def closed_by_peer(client):
    """The server ended the connection (an end or a reset is waiting to be read)."""
    poller = select.poll()
    poller.register(client, select.POLLIN)
    if not poller.poll(0):
        return False
    try:
        return client.recv(1, socket.MSG_PEEK) == b''
    except OSError:
        return True


def idle_flood(port, pid, hold):
    """Figures of the server while FLOOD_CONNECTIONS connections are held open for `hold` seconds,
    half of them having sent an unfinished request line, the rest nothing."""
    rss0, vm0, threads0 = usage(pid)
    clients = []
    for number in range(FLOOD_CONNECTIONS):
        try:
            client = socket.create_connection(('127.0.0.1', port), timeout=10)
        except OSError:
            continue
        if number % 2:
            try:
                client.sendall(b'GET /index.html HT')
            except OSError:
                pass
        clients.append(client)
    peak_rss, peak_vm, peak_threads = rss0, vm0, threads0
    request_times, failed = [], 0
    deadline = time.monotonic() + hold
    while time.monotonic() < deadline:
        rss, vm, threads = usage(pid)
        peak_rss, peak_vm, peak_threads = max(peak_rss, rss), max(peak_vm, vm), max(peak_threads, threads)
        seconds, received = timed_fetch(port, '/index.html')
        request_times.append(seconds)
        failed += received == 0
        time.sleep(max(0.0, min(2.0, deadline - time.monotonic())))
    closed = sum(closed_by_peer(client) for client in clients)
    for client in clients:
        client.close()
    return {
        'connections opened': f'{len(clients)}',
        'memory before (RSS MiB)': f'{rss0:.0f}',
        'memory peak (RSS MiB)': f'{peak_rss:.0f}',
        'address space peak (MiB)': f'{peak_vm:.0f}',
        'threads before': f'{threads0}',
        'threads peak': f'{peak_threads}',
        'page request, median s': f'{statistics.median(request_times):.3f}',
        'page request, slowest s': f'{max(request_times):.3f}',
        'page requests failed': f'{failed} of {len(request_times)}',
        'closed by the server': f'{closed} of {len(clients)}',
    }


def stalled_downloads(port, pid):
    """Server memory with downloads of the large file that read nothing after the first byte."""
    rss0 = usage(pid)[0]
    clients = []
    for _ in range(STALLED_DOWNLOADS):
        client = socket.create_connection(('127.0.0.1', port), timeout=10)
        client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        client.sendall(f'GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n'.encode())
        client.recv(1)
        clients.append(client)
    time.sleep(2)  # a figure to print, not a pass condition: let the server fill its buffers
    rss, _, threads = usage(pid)
    seconds, received = timed_fetch(port, '/index.html')
    for client in clients:
        client.close()
    return {
        'memory before (RSS MiB)': f'{rss0:.0f}',
        'memory while stalled (RSS MiB)': f'{rss:.0f}',
        'threads while stalled': f'{threads}',
        'page request meanwhile, s': f'{seconds:.3f}' if received else 'failed',
    }


def small_file_load(port, seconds):
    """Requests per second and latencies of SMALL_CLIENTS clients fetching index.html over and over."""
    deadline = time.monotonic() + seconds

    def client():
        latencies = []
        while time.monotonic() < deadline:
            start = time.perf_counter()
            fetch(port, '/index.html')
            latencies.append(time.perf_counter() - start)
        return latencies

    with concurrent.futures.ThreadPoolExecutor(max_workers=SMALL_CLIENTS) as pool:
        latencies = sorted(sum(pool.map(lambda _: client(), range(SMALL_CLIENTS)), []))
    percentile = lambda p: latencies[min(len(latencies) - 1, int(len(latencies) * p))] * 1000  # noqa: E731
    return {
        'requests per second': f'{len(latencies) / seconds:.0f}',
        'latency p50 ms': f'{percentile(0.5):.2f}',
        'latency p99 ms': f'{percentile(0.99):.2f}',
    }


def first_byte(port, target='/index.html'):
    """Seconds from connecting to the first byte of the answer; the rest of the answer is then read
    as a browser reads it (up to the announced length, then the client closes). A client that waited
    for the server's close instead would pace each server by its way of closing: one that lets the
    client end first would get a request every 100 ms, and each would find the server's process cold,
    where one that closes at once (Wine's floor) gets the next request while it is still warm."""
    start = time.perf_counter()
    with socket.create_connection(('127.0.0.1', port), timeout=30) as client:
        client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        client.sendall(f'GET {target} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n'.encode())
        received = client.recv(1)
        seconds = time.perf_counter() - start
        read_answer(client, received)
    return seconds


def page_references(html):
    """The same-folder files that a page's markup refers to (scripts, styles, icons, images)."""
    names = re.findall(rb'(?:src|href)="([^"]+)"', html)
    return list(dict.fromkeys(name.decode() for name in names if b':' not in name and not name.startswith(b'#')))


def page_load(port, lost=None):
    """Seconds to fetch index.html, then every file it refers to over PAGE_CONNECTIONS connections.
    With lost (a list), files that do not come whole are counted in it instead of failing the load."""
    start = time.perf_counter()
    with socket.create_connection(('127.0.0.1', port), timeout=30) as client:
        client.sendall(f'GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n'.encode())
        answer = read_answer(client)
    names = page_references(answer.partition(b'\r\n\r\n')[2])

    def whole(name):
        try:
            return fetch(port, '/' + name, timeout=30) > 0
        except OSError:
            return False

    with concurrent.futures.ThreadPoolExecutor(max_workers=PAGE_CONNECTIONS) as pool:
        fetched = list(pool.map(whole, names))
    if lost is None and not all(fetched):
        raise RuntimeError('a file of the page was not served')
    if lost is not None:
        lost.append(fetched.count(False) + (0 if names else 1))
    return time.perf_counter() - start


def reconnecting_flood(port, seconds, count, opened):
    """Holds count idle connections to the server for seconds; each one the server closes is opened
    again at once. Runs in a process of its own, as a local program's flood would."""
    resource.setrlimit(resource.RLIMIT_NOFILE, (count + 200, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))
    chosen = selectors.DefaultSelector()

    def open_one():
        client = socket.socket()
        client.setblocking(False)
        client.connect_ex(('127.0.0.1', port))
        chosen.register(client, selectors.EVENT_READ)

    for _ in range(count):
        open_one()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        for key, _ in chosen.select(timeout=0.2):
            try:
                if key.fileobj.recv(1):
                    continue
            except BlockingIOError:
                continue
            except OSError:
                pass
            chosen.unregister(key.fileobj)
            key.fileobj.close()
            open_one()
            with opened.get_lock():
                opened.value += 1
    for key in list(chosen.get_map().values()):
        key.fileobj.close()


def page_during_reconnecting_flood(port, hold):
    """The sample page loaded again and again while FLOOD_CONNECTIONS idle connections are held and
    reopened as soon as the server closes them."""
    opened = multiprocessing.Value('i', 0)
    flood = multiprocessing.Process(target=reconnecting_flood, args=(port, hold, FLOOD_CONNECTIONS, opened))
    flood.start()
    time.sleep(2)  # the flood is up
    times, lost = [], []
    while flood.is_alive() and len(times) < 1000:
        try:
            times.append(page_load(port, lost))
        except OSError:
            lost.append(1)
            times.append(float('inf'))
    flood.join()
    return {
        'page loads': f'{len(times)}',
        'loads that lost a file': f'{sum(1 for count in lost if count)}',
        'files lost': f'{sum(lost)}',
        'page load, median ms': f'{statistics.median(times) * 1000:.1f}',
        'page load, slowest ms': f'{max(times) * 1000:.1f}',
        'flood connections reopened': f'{opened.value}',
    }


def in_turns(ports, measure, rounds):
    """{name: [figure of each round]}: every server measured once per round, in turns, so that the
    machine's load falls on all of them alike."""
    figures = {name: [] for name in ports}
    for number in range(rounds):
        order = list(ports.items())
        if number % 2:
            order.reverse()
        for name, port in order:
            figures[name].append(measure(port))
    return figures


def ratio_text(value, reference):
    return f'{value / reference:.2f}x' if reference else ''


def paired_ratio_text(values, references):
    """The median of each round's ratio: the servers of one round shared the machine's load."""
    ratios = [value / reference for value, reference in zip(values, references) if reference]
    return f'{statistics.median(ratios):.2f}x' if ratios else ''


def interleaved(options, servers):
    """First byte and 16-client throughput against the floor and Python, and the sample page's load
    against Python, all servers running at once and measured in turns."""
    with contextlib.ExitStack() as stack, tempfile.TemporaryDirectory(prefix='lum-bench-') as folder:
        make_www(folder, 1000)
        ports = {}
        floor = subprocess.Popen([options.emulator, options.floor, wine_path(os.path.join(folder, 'index.html'))],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        stack.callback(lambda: (floor.stdin.close(), floor.wait()))
        ports["Wine's floor"] = int(floor.stdout.readline())
        for name, exe in servers.items():
            server = ServedFolder(options.emulator, exe, folder)
            stack.callback(server.stop)
            ports[name] = server.port
        python, ports['python3 http.server'] = python_http_server(folder)
        stack.callback(lambda: (python.terminate(), python.wait()))
        for port in ports.values():
            first_byte(port)  # each server's first connection is its own business

        rounds = in_turns(ports, lambda port: statistics.median(first_byte(port) for _ in range(20)),
                          options.rounds * 3)
        medians = {name: statistics.median(values) for name, values in rounds.items()}
        floor_ms = medians["Wine's floor"]
        print_side_by_side(f'First byte of a small file, one request at a time ({options.rounds * 3} rounds of 20 '
                           'requests, median of the rounds\' medians)',
                           {name: {'first byte, ms': f'{value * 1000:.2f}', "vs Wine's floor": ratio_text(value, floor_ms),
                                   "paired, median of rounds": paired_ratio_text(rounds[name], rounds["Wine's floor"])}
                            for name, value in medians.items()})

        rounds = in_turns(ports, lambda port: float(small_file_load(port, options.seconds)['requests per second']),
                          options.rounds)
        medians = {name: statistics.median(values) for name, values in rounds.items()}
        floor_rate = medians["Wine's floor"]
        print_side_by_side(f'Small file, {SMALL_CLIENTS} clients, one connection per request ({options.rounds} rounds '
                           f'of {options.seconds:g} s, median)',
                           {name: {'requests per second': f'{value:.0f}', "vs Wine's floor": ratio_text(value, floor_rate),
                                   "paired, median of rounds": paired_ratio_text(rounds[name], rounds["Wine's floor"]),
                                   'rounds': ' '.join(f'{v:.0f}' for v in rounds[name])}
                            for name, value in medians.items()})

    with contextlib.ExitStack() as stack:
        ports = {}
        for name, exe in servers.items():
            server = ServedFolder(options.emulator, exe, options.www)
            stack.callback(server.stop)
            ports[name] = server.port
        python, ports['python3 http.server'] = python_http_server(options.www)
        stack.callback(lambda: (python.terminate(), python.wait()))
        for port in ports.values():
            page_load(port)
        rounds = in_turns(ports, page_load, options.rounds * 10)
        medians = {name: statistics.median(values) for name, values in rounds.items()}
        python_s = medians['python3 http.server']
        print_side_by_side(f'The sample page (index.html, then {len(page_references(open(os.path.join(options.www, "index.html"), "rb").read()))} '
                           f'files over {PAGE_CONNECTIONS} connections), {options.rounds * 10} loads in turns, median',
                           {name: {'page load, ms': f'{value * 1000:.2f}', 'vs Python': ratio_text(value, python_s),
                                   'paired, median of loads': paired_ratio_text(rounds[name], rounds['python3 http.server'])}
                            for name, value in medians.items()})


def python_http_server(folder):
    process = subprocess.Popen(['/usr/bin/python3', '-u', '-m', 'http.server', '0', '--bind', '127.0.0.1',
                                '--directory', folder], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    port = int(re.search(rb'port (\d+)', process.stdout.readline()).group(1))
    return process, port


def with_server(emulator, exe, measure):
    """measure(port, pid) on a fresh server of its own, so that one load does not spoil the next."""
    with tempfile.TemporaryDirectory(prefix='lum-bench-') as folder:
        make_www(folder, LARGE_SIZE)
        server = ServedFolder(emulator, exe, folder)
        try:
            return measure(server.port, server_process(os.path.basename(folder)))
        finally:
            server.stop()


def print_side_by_side(title, columns):
    """columns: {column name: {figure: text}}, every column with the same figures."""
    names = list(columns)
    figures = list(columns[names[0]])
    width = max(len(figure) for figure in figures) + 2
    print(f'\n{title}')
    print(' ' * width + ''.join(f'{name:>22}' for name in names))
    for figure in figures:
        print(f'{figure:<{width}}' + ''.join(f'{columns[name].get(figure, ""):>22}' for name in names))
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('emulator')
    parser.add_argument('exe')
    parser.add_argument('--floor', required=True, help="winsock_floor.exe: Wine's floor")
    parser.add_argument('--www', required=True, help='the sample web application, for the page load')
    parser.add_argument('--before', help='serve_folder.exe of an earlier build, measured beside this one')
    parser.add_argument('--hold', type=float, default=60, help='seconds the idle flood is held open')
    parser.add_argument('--seconds', type=float, default=3, help='seconds per throughput load')
    parser.add_argument('--rounds', type=int, default=3, help='rounds of the throughput loads, in turns')
    parser.add_argument('--only', choices=['interleaved', 'flood'], help='one half of the bench')
    options = parser.parse_args()
    # Every flood connection is a descriptor of this process.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, FLOOD_CONNECTIONS + 1000)), hard))

    servers = {'this build': options.exe}
    if options.before:
        servers = {'before': options.before, 'this build': options.exe}
    with open('/proc/loadavg') as load:
        print(f'load average at the start: {" ".join(load.read().split()[:3])} ({os.cpu_count()} cores)')

    if options.only != 'flood':
        interleaved(options, servers)
    if options.only == 'interleaved':
        return
    print_side_by_side(f'{FLOOD_CONNECTIONS} idle connections held for {options.hold:g} s (half with an unfinished '
                       'request line), a page request every 2 s meanwhile',
                       {name: with_server(options.emulator, exe, lambda port, pid: idle_flood(port, pid, options.hold))
                        for name, exe in servers.items()})
    columns = {}
    for name, exe in servers.items():
        server = ServedFolder(options.emulator, exe, options.www)
        try:
            columns[name] = page_during_reconnecting_flood(server.port, options.hold)
        finally:
            server.stop()
    print_side_by_side(f'The sample page loaded over and over while {FLOOD_CONNECTIONS} idle connections from another '
                       f'process are held for {options.hold:g} s, each reopened as soon as the server closes it',
                       columns)
    print_side_by_side(f'{STALLED_DOWNLOADS} stalled downloads of 20 MiB',
                       {name: with_server(options.emulator, exe, stalled_downloads) for name, exe in servers.items()})


if __name__ == '__main__':
    main()
