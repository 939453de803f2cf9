"""A Wine prefix of a test's own, with its own server, for tests that change drives, the
registry or the screen, or that run the program as a user would."""
import atexit
import ctypes
import glob
import os
import signal
import shutil
import subprocess
import time

# The prefix set-up that the build's prefix and scripts/run.sh use as well.
SETUP_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'cmake', 'wine-prefix.sh')


class WinePrefix:
    def __init__(self, path):
        self.path = os.path.abspath(path)
        self.setup_script = os.path.abspath(SETUP_SCRIPT)
        self.env = dict(os.environ)
        self.env.update({
            'WINEPREFIX': self.path,
            'WINEDEBUG': '-all',
            'WINEDLLOVERRIDES': 'winemenubuilder.exe=d;winedbg.exe=d;mscoree,mshtml=',
            'TMPDIR': os.environ.get('TMPDIR', '/tmp'),
        })

    def create(self, managed_windows=False):
        """A fresh prefix whose user folders are plain folders, not links into $HOME.

        Its windows are unmanaged unless asked otherwise: there is no window manager under Xvfb,
        and Wine waits about 2 s for one each time a shown window is destroyed."""
        self.remove()
        subprocess.run([self.setup_script, 'create', self.path, 'managed' if managed_windows else 'unmanaged'],
                       env=self.env, check=True)
        return self

    def remove(self):
        """Ends the prefix's processes and takes it away whole. A browser that the engine started
        may still write its profile inside: the prefix is first moved aside, so that no half of it
        stays at its place for the next set-up to take as a prefix."""
        self.kill()
        folder, name = os.path.split(self.path)
        for leftover in glob.glob(os.path.join(glob.escape(folder), glob.escape(name) + '.removed-*')):
            shutil.rmtree(leftover, ignore_errors=True)
        if os.path.lexists(self.path):
            aside = f'{self.path}.removed-{os.getpid()}-{time.monotonic_ns()}'
            os.rename(self.path, aside)
            shutil.rmtree(aside, ignore_errors=True)

    def drive_c(self, *parts):
        return os.path.join(self.path, 'drive_c', *parts)

    def run(self, args, timeout=60, **kwargs):
        kwargs.setdefault('env', self.env)
        return subprocess.run(['wine', *args], timeout=timeout, **kwargs)

    def start(self, args, **kwargs):
        kwargs.setdefault('env', self.env)
        return subprocess.Popen(['wine', *args], **kwargs)

    def reg_add(self, key, name, kind, data):
        self.run(['reg', 'add', key, '/v', name, '/t', kind, '/d', data, '/f'],
                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)

    def kill(self):
        """Ends every process of this prefix and waits until its server is gone."""
        if os.path.isdir(self.path):
            subprocess.run(['wineserver', '-k'], env=self.env, stderr=subprocess.DEVNULL)
            subprocess.run(['wineserver', '-w'], env=self.env, stderr=subprocess.DEVNULL)


def wait_for(predicate, timeout, interval=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    return predicate()


def _end_with_the_test():
    """The display goes when the test's process goes, also when CTest kills it at its limit."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class VirtualScreen:
    """An Xvfb display of a given size for one test; Wine reads the size when its server starts."""

    def __init__(self, width, height):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ['Xvfb', '-displayfd', str(write_end), '-screen', '0', f'{width}x{height}x24', '-nolisten', 'tcp'],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=_end_with_the_test)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            self.display = ':' + numbers.readline().strip()

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def _own_display():
    """A test whose CMake sets LUM_OWN_DISPLAY (a size, 1920x1080) runs on an Xvfb display of its
    own, it and every program it starts: its windows, focus and key presses meet no other test's,
    so it need not take the desktop of the suite's display in turn with them."""
    size = os.environ.get('LUM_OWN_DISPLAY')
    if not size:
        return
    width, height = (int(number) for number in size.split('x'))
    screen = VirtualScreen(width, height)
    atexit.register(screen.close)
    os.environ['DISPLAY'] = screen.display


_own_display()
