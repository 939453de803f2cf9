"""The Linux processes behind a test: the browsers that the development engine started, and
the processes that Wine runs for a prefix."""
import os


def command_line(pid):
    """A process's arguments; the browser's helpers rewrite theirs into one line with spaces."""
    try:
        with open(f'/proc/{pid}/cmdline', 'rb') as cmdline:
            arguments = cmdline.read().decode('utf-8', 'replace').rstrip('\0').split('\0')
    except OSError:
        return []
    return arguments[0].split() if len(arguments) == 1 else arguments


def browsers_on_profile(profile):
    """Processes that run a browser (or its watcher) on the profile folder."""
    profile = os.path.realpath(profile)
    return [pid for pid in filter(str.isdigit, os.listdir('/proc'))
            if any(argument.startswith('--user-data-dir=') and
                   os.path.realpath(argument[len('--user-data-dir='):]) == profile
                   for argument in command_line(pid))]


def wine_processes(prefix_path):
    """The processes of the prefix (its server and programs, told apart from other prefixes' by
    their environment): process id to the name of the program file, e.g. "wineserver64",
    "Lumirek.exe"."""
    wanted = os.path.realpath(prefix_path)
    found = {}
    for pid in filter(str.isdigit, os.listdir('/proc')):
        try:
            with open(f'/proc/{pid}/environ', 'rb') as environ:
                variables = environ.read().decode('utf-8', 'replace').split('\0')
        except OSError:
            continue
        prefixes = [v[len('WINEPREFIX='):] for v in variables if v.startswith('WINEPREFIX=')]
        arguments = command_line(pid)
        if prefixes and os.path.realpath(prefixes[0]) == wanted and arguments:
            found[int(pid)] = arguments[0].replace('\\', '/').rsplit('/', 1)[-1]
    return found
