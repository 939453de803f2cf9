"""Runs the browser for the development engine and ends it with its host.

Arguments: the host's port for keys, the lease file, the profile folder, the browser and its
arguments.

The host keeps a lock on the lease file for as long as it wants the browser. It lets go to end
the browser, and Wine lets go for it when the host process ends in any way, a crash included;
the lock is Wine's own fcntl lock on the file, so this process sees it from outside Wine.
"""
import ctypes
import ctypes.util
import fcntl
import os
import select
import signal
import socket
import subprocess
import sys
import threading

# After the lease is gone the browser gets this long to close by itself (the host asks it to
# first), then it is told to end.
CLOSING_TIME_MS = 2000
# A browser of this profile that is still ending would take the new start over.
PREVIOUS_BROWSER_TIME_MS = 10000


# Keys that the host must see even while the page is stuck. Chromium hands every key to the page
# first, and a page in an endless loop never hands it back; WebView2 asks its host about these
# before the page sees them. A passive grab on the browser's own windows takes them from the X
# server, whatever the page does, and the host hears of them through its port.
GRABBED_KEYS = [('alt+F4', 0xFFC1, 1 << 3)]  # name, X keysym, modifiers (Mod1: Alt)
# Caps Lock and Num Lock change the modifier state of a press: each grab is made with them too.
LOCK_MASKS = [0, 1 << 1, 1 << 4, (1 << 1) | (1 << 4)]
KEY_PRESS, KEY_RELEASE, MAP_NOTIFY = 2, 3, 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19


class XKeyEvent(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('root', ctypes.c_ulong),
                ('subwindow', ctypes.c_ulong), ('time', ctypes.c_ulong), ('x', ctypes.c_int),
                ('y', ctypes.c_int), ('x_root', ctypes.c_int), ('y_root', ctypes.c_int),
                ('state', ctypes.c_uint), ('keycode', ctypes.c_uint), ('same_screen', ctypes.c_int)]


class XMapEvent(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('event', ctypes.c_ulong), ('window', ctypes.c_ulong),
                ('override_redirect', ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [('type', ctypes.c_int), ('key', XKeyEvent), ('map', XMapEvent), ('pad', ctypes.c_long * 24)]


def open_x():
    """libX11 with the prototypes used here, or None where there is no X display."""
    try:
        x = ctypes.CDLL(ctypes.util.find_library('X11') or 'libX11.so.6')
    except OSError:
        return None
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int,
                           ctypes.c_int, ctypes.c_int]
    x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                             ctypes.POINTER(ctypes.c_uint)]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                     ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                     ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                     ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                     ctypes.POINTER(ctypes.c_void_p)]
    x.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                        ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                        ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong)]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    return x


def window_pid(x, display, window, pid_atom):
    kind, size, count, left = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.c_void_p()
    if x.XGetWindowProperty(display, window, pid_atom, 0, 1, 0, 6, ctypes.byref(kind), ctypes.byref(size),
                            ctypes.byref(count), ctypes.byref(left), ctypes.byref(data)) != 0:
        return None
    try:
        if size.value != 32 or count.value != 1:
            return None
        return ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
    finally:
        if data:
            x.XFree(data)


def watch_keys(port, browser_pid):
    """Grabs the keys on the browser's top-level windows and reports each press and release to
    the host as a line: "<press|release> <key> <window's left> <window's top>"."""
    if port == 0:
        return
    x = open_x()
    display = x.XOpenDisplay(None) if x else None
    if not display:
        return
    try:
        host = socket.create_connection(('127.0.0.1', port))
    except OSError:
        return
    # A grab that another program holds already fails with BadAccess: that window goes without.
    ignore_errors = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda *_: 0)
    x.XSetErrorHandler(ignore_errors)
    root = x.XDefaultRootWindow(display)
    pid_atom = x.XInternAtom(display, b'_NET_WM_PID', 0)
    keys = {x.XKeysymToKeycode(display, keysym): (name, modifiers) for name, keysym, modifiers in GRABBED_KEYS}
    grabbed = set()

    def grab_if_browser(window):
        if window in grabbed or window_pid(x, display, window, pid_atom) != browser_pid:
            return
        grabbed.add(window)
        for keycode, (_, modifiers) in keys.items():
            for locks in LOCK_MASKS:
                x.XGrabKey(display, keycode, modifiers | locks, window, 0, 1, 1)
        x.XSync(display, 0)

    # New windows are announced from here on; those already mapped are found once.
    x.XSelectInput(display, root, SUBSTRUCTURE_NOTIFY_MASK)
    same_root, parent = ctypes.c_ulong(), ctypes.c_ulong()
    children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if x.XQueryTree(display, root, ctypes.byref(same_root), ctypes.byref(parent), ctypes.byref(children),
                    ctypes.byref(count)):
        for index in range(count.value):
            grab_if_browser(children[index])
        if children:
            x.XFree(children)
    event = XEvent()
    while True:
        x.XNextEvent(display, ctypes.byref(event))
        if event.type == MAP_NOTIFY:
            grab_if_browser(event.map.window)
        elif event.type in (KEY_PRESS, KEY_RELEASE) and event.key.keycode in keys:
            left, top, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
            x.XTranslateCoordinates(display, event.key.window, root, 0, 0, ctypes.byref(left),
                                    ctypes.byref(top), ctypes.byref(child))
            kind = 'press' if event.type == KEY_PRESS else 'release'
            line = f'{kind} {keys[event.key.keycode][0]} {left.value} {top.value}\n'
            try:
                host.sendall(line.encode())
            except OSError:
                return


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
    keys_port, lease_path, profile, *command = sys.argv[1:]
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
            threading.Thread(target=watch_keys, args=(int(keys_port), browser.pid), daemon=True).start()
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
