"""What the end-to-end drivers share: the failure they raise, bounded polling,
and the name Wine gives a Linux path."""

import os
import time


class Failure(Exception):
    pass


def poll(what, timeout, probe, interval=0.1):
    """Calls probe until it returns something true; fails after timeout s."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Failure(f"{what}: not within {timeout} s")
        time.sleep(interval)


def windows_path(path):
    """The name Wine's drive Z: (the Linux root) gives a Linux path."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")
