#!/usr/bin/python3
"""Starts Debian's Orca for the screen-reader tests, with what it would say
recorded and nothing said aloud.

    orca_launcher.py PREFS_DIR DEBUG_FILE

runs Orca 43 with speech and braille off, its preferences in PREFS_DIR (a
private folder, so that the user's own settings play no part) and its debug
log in DEBUG_FILE, where each "SPEECH OUTPUT: '...'" line is what Orca
would have spoken. The accessibility bus is the one the environment names
(DBUS_SESSION_BUS_ADDRESS, AT_SPI_BUS_ADDRESS).

Two things differ from running /usr/bin/orca itself:
- the debug file is line-buffered, so that nothing is lost when the test
  ends Orca (it ignores SIGTERM: end it with SIGKILL);
- Orca's refusal to start beside another Orca of the same user is left out:
  each test's Orca listens on an accessibility bus of its own, so two never
  meet. (Never pass --replace: it kills every process named orca.)
"""
import builtins
import importlib.machinery
import importlib.util
import sys

ORCA = "/usr/bin/orca"


def line_buffered_open(file, mode="r", *args, **kwargs):
    if "w" in mode and not args and "buffering" not in kwargs:
        kwargs["buffering"] = 1
    return builtins.open(file, mode, *args, **kwargs)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    prefs, debug_file = sys.argv[1], sys.argv[2]
    loader = importlib.machinery.SourceFileLoader("orca_command", ORCA)
    spec = importlib.util.spec_from_loader("orca_command", loader)
    command = importlib.util.module_from_spec(spec)
    loader.exec_module(command)
    command.open = line_buffered_open
    command.otherOrcas = lambda: []
    sys.argv = [ORCA, "-d", "speech", "-d", "braille", "-u", prefs, "--debug-file=" + debug_file]
    return command.main()


if __name__ == "__main__":
    sys.exit(main())
