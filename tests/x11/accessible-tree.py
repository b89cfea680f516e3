#!/usr/bin/python3
"""Prints what a screen reader finds in the windows of one process, as one JSON list in tree
order: for each object its depth, role, name, description, whether it has the focus, and its
value and text where it has them.

Usage: accessible-tree.py PID SECONDS
Waits up to SECONDS for the process to show itself on the accessibility bus; exit code 1 when
it does not. Runs with Debian's Python, which has pyatspi (package python3-pyatspi).
"""

import json
import sys
import time

import pyatspi


def find_application(pid, seconds):
    deadline = time.monotonic() + seconds
    desktop = pyatspi.Registry.getDesktop(0)
    while True:
        for application in desktop:
            if application is not None and application.get_process_id() == pid:
                return application
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.1)
        desktop.clear_cache()


def value_of(accessible):
    try:
        value = accessible.queryValue()
    except NotImplementedError:
        return None
    return {"current": value.currentValue, "minimum": value.minimumValue,
            "maximum": value.maximumValue}


def text_of(accessible):
    try:
        return accessible.queryText().getText(0, -1)
    except NotImplementedError:
        return None


def describe(accessible, depth, found):
    found.append({
        "depth": depth,
        "role": accessible.getRoleName(),
        "name": accessible.name,
        "description": accessible.description,
        "focused": accessible.getState().contains(pyatspi.STATE_FOCUSED),
        "value": value_of(accessible),
        "text": text_of(accessible),
    })
    for child in accessible:
        if child is not None:
            describe(child, depth + 1, found)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    pid, seconds = int(sys.argv[1]), float(sys.argv[2])
    application = find_application(pid, seconds)
    if application is None:
        print(f"process {pid} did not show itself on the accessibility bus within {seconds} s",
              file=sys.stderr)
        sys.exit(1)
    found = []
    describe(application, 0, found)
    json.dump(found, sys.stdout)


if __name__ == "__main__":
    main()
