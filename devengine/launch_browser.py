"""Runs the browser for the development engine and ends it with its host.

Arguments: the lease file, the profile folder, the browser and its arguments.

The host keeps a lock on the lease file for as long as it wants the browser. It lets go to end
the browser, and Wine lets go for it when the host process ends in any way, a crash included;
the lock is Wine's own fcntl lock on the file, so this process sees it from outside Wine.
"""
import fcntl
import os
import select
import signal
import subprocess
import sys
import threading

# After the lease is gone the browser gets this long to close by itself (the host asks it to
# first), then it is told to end.
CLOSING_TIME_MS = 2000
# A browser of this profile that is still ending would take the new start over.
PREVIOUS_BROWSER_TIME_MS = 10000


def wait_for_exit(pid, time_limit_ms):
    """Whether the process ended within the time limit; no polling, the kernel tells."""
    try:
        handle = os.pidfd_open(pid)
    except OSError:
        return True  # already gone
    try:
        waiter = select.poll()
        waiter.register(handle, select.POLLIN)
        return bool(waiter.poll(time_limit_ms))
    finally:
        os.close(handle)


def previous_browser(profile):
    """The process id in the profile's singleton lock ("host-pid"), if there is one."""
    try:
        return int(os.readlink(os.path.join(profile, 'SingletonLock')).rsplit('-', 1)[1])
    except (OSError, IndexError, ValueError):
        return None


def end_with_lease(lease_path, browser):
    try:
        with open(lease_path, 'rb') as lease:
            fcntl.lockf(lease, fcntl.LOCK_SH)  # blocks while the host holds its lease
    except OSError:
        pass  # no lease to wait on: the host is gone
    if not wait_for_exit(browser.pid, CLOSING_TIME_MS):
        browser.send_signal(signal.SIGTERM)


def main():
    lease_path, profile, *command = sys.argv[1:]
    previous = previous_browser(profile)
    if previous is not None:
        wait_for_exit(previous, PREVIOUS_BROWSER_TIME_MS)
    if os.getuid() == 0:
        command.append('--no-sandbox')
    ended_path = os.path.join(profile, 'browser-ended')
    with open(os.path.join(profile, 'chromium.log'), 'ab') as log:
        try:
            browser = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        except OSError as error:
            log.write(f'the browser could not start: {error}\n'.encode())
            status = 127
        else:
            threading.Thread(target=end_with_lease, args=(lease_path, browser), daemon=True).start()
            status = browser.wait()
    # As a shell records it: 128 + the signal for a browser ended by a signal.
    if status < 0:
        status = 128 - status
    with open(ended_path + '.part', 'w') as ended:
        ended.write(f'{status}\n')
    os.replace(ended_path + '.part', ended_path)
    try:
        os.unlink(lease_path)
    except OSError:
        pass


if __name__ == '__main__':
    main()
