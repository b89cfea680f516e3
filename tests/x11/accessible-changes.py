#!/usr/bin/python3
"""Listens, as a screen reader does, for the value changes one process tells of, and prints
them as one JSON list: for each the role and name of the object and its value after the change.

Usage: accessible-changes.py PID SECONDS COUNT
Prints "listening" on a line of its own once it listens, and ends after COUNT changes or
SECONDS, whichever comes first. Runs with Debian's Python, which has pyatspi.
"""

import json
import sys

import pyatspi
from gi.repository import GLib


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    pid, seconds, count = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
    changes = []

    def on_change(event):
        source = event.source
        if source is None or source.get_process_id() != pid:
            return
        changes.append({"role": source.getRoleName(), "name": source.name,
                        "value": source.queryValue().currentValue})
        if len(changes) >= count:
            pyatspi.Registry.stop()

    def give_up():
        pyatspi.Registry.stop()
        return False

    pyatspi.Registry.registerEventListener(on_change, "object:property-change:accessible-value")
    GLib.timeout_add(int(seconds * 1000), give_up)
    print("listening", flush=True)
    pyatspi.Registry.start()
    json.dump(changes, sys.stdout)


if __name__ == "__main__":
    main()
