#!/usr/bin/env python3
"""scripts/demo.sh ends everything it started, however it ends.

Each row starts demo.sh as a user would, on a display of the test's own (a
private Xvfb standing in for the user's screen) and with a Wine prefix of
its own (a copy of the project's), waits until the demo (or the recording,
or the render) is under way, sends a signal to the script alone or to its
whole process group (what Ctrl-C or a closed terminal does), and checks:
  - the exit status: 128 + the signal's number (the demo's status when it
    ended by itself);
  - the last line: what happened and what was kept;
  - that within 15 s of the script's end no process of the prefix is left
    (found by WINEPREFIX in /proc/*/environ: Wine's programs, wineserver and
    services, Xvfb, ffmpeg).
"preparing Wine" must not be printed: the prefix is not new.

Groups (one per run, named on the command line): display (windowed and full
screen on the display, and the demo ending by itself), headless (the
recording), render (demo.sh --render).
"""

import functools
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import (Failure, argument_parser, poll,  # noqa: E402
                         run_cases, run_helper)

# The user's screen: smaller than 1280 x 1024, so that the full-screen
# virtual desktop must shrink to fit it.
SCREEN = "1152x864"
LEFT_WITHIN = 15  # s after the script's end
STATUS_OF = {sig: 128 + sig for sig in (signal.SIGINT, signal.SIGTERM,
                                         signal.SIGHUP)}
WM_CLOSE = 0x10


def row(name, options, under_way, sig=None, to_group=False, last_line=None,
        ends_by_itself=False):
    return dict(name=name, options=options, under_way=under_way, sig=sig,
                to_group=to_group, last_line=last_line,
                ends_by_itself=ends_by_itself)


def stopped_line(sig, kept):
    return rf"demo: stopped by {signal.Signals(sig).name}; {kept}"


DEMO = "aggregation_demo.exe"
NOTHING = "nothing kept"
VIDEO = r"kept .*/demo\.mp4 \([^)]*\)"
# The render may be stopped before its first frame is encoded.
VIDEO_OR_NOTHING = rf"(kept .*/render\.mp4 \([^)]*\)|{NOTHING})"

GROUPS = {
    "display": [
        row("windowed, SIGTERM to the script", [], DEMO, signal.SIGTERM,
            last_line=stopped_line(signal.SIGTERM, NOTHING)),
        row("windowed, SIGINT to the group", [], DEMO, signal.SIGINT, True,
            last_line=stopped_line(signal.SIGINT, NOTHING)),
        row("full screen, SIGINT to the script", ["--fullscreen"], DEMO,
            signal.SIGINT,
            last_line=stopped_line(signal.SIGINT, NOTHING)),
        row("full screen, the terminal closed (SIGHUP to the group)",
            ["--fullscreen"], DEMO, signal.SIGHUP, True,
            last_line=stopped_line(signal.SIGHUP, NOTHING)),
        row("windowed, the demo ends by itself", [], DEMO,
            ends_by_itself=True,
            last_line=rf"demo: the demo ended with status 0; Wine was "
                      rf"stopped; {NOTHING}"),
    ],
    "headless": [
        row("recording, SIGINT to the script",
            ["--headless", "--seconds", "600"], "x11grab", signal.SIGINT,
            last_line=stopped_line(signal.SIGINT, VIDEO)),
        row("recording, SIGTERM to the group",
            ["--headless", "--fullscreen", "--seconds", "600"], "x11grab",
            signal.SIGTERM, True,
            last_line=stopped_line(signal.SIGTERM, VIDEO)),
    ],
    "render": [
        row("render, SIGINT to the script", ["--frames", "100000"],
            "playback_renderer.exe", signal.SIGINT,
            last_line=stopped_line(signal.SIGINT, VIDEO_OR_NOTHING)),
        row("render, SIGHUP to the group", ["--frames", "100000"],
            "playback_renderer.exe", signal.SIGHUP, True,
            last_line=stopped_line(signal.SIGHUP, VIDEO_OR_NOTHING)),
    ],
}


def prefix_processes(prefix):
    """(pid, command line) of every process whose WINEPREFIX is prefix."""
    wanted = b"WINEPREFIX=" + os.fsencode(prefix)
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as environ:
                if wanted not in environ.read().split(b"\0"):
                    continue
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                command = cmdline.read().replace(b"\0", b" ").decode(
                    errors="replace").strip()
        except OSError:
            continue
        if command:  # a zombie has none
            found.append((int(entry), command))
    return found


def kill_all(prefix):
    for pid, _ in prefix_processes(prefix):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


def restore_sigint():
    # A script started with SIGINT ignored could not trap it.
    signal.signal(signal.SIGINT, signal.SIG_DFL)


class Rig:
    def __init__(self, args):
        self.args = args
        self.work = tempfile.mkdtemp(prefix="wrappers-")
        self.display, self.xvfb = self.start_xvfb()
        # The prefix's copy, so that the checks see only this test's Wine.
        self.prefix = os.path.join(self.work, "wineprefix")
        source = os.environ.get("WINEPREFIX") or os.path.join(
            args.root, ".wineprefix")
        subprocess.run(["cp", "-a", source, self.prefix], check=True,
                       timeout=300)

    def start_xvfb(self):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
             SCREEN + "x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as number:
            return ":" + number.readline().strip(), xvfb

    def environment(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("WINE_SESSION", "TEST_DISPLAY", "WINEPREFIX",
                            "PROJECT_RUN_MARK")}
        env.update(DISPLAY=self.display, PROJECT_WINEPREFIX=self.prefix,
                   BUILD_DIR=self.args.build)
        return env

    def wine(self, *command, timeout=90):
        """Runs windows_helper.exe in the prefix, on the user's display."""
        env = self.environment()
        env["WINEPREFIX"] = self.prefix
        return run_helper(self.args.helper, *command, timeout=timeout,
                          env=env)

    def close(self):
        kill_all(self.prefix)
        self.xvfb.terminate()
        self.xvfb.wait(timeout=30)
        shutil.rmtree(self.work, ignore_errors=True)


def run_row(rig, case, group):
    options = list(case["options"])
    if group == "headless":
        options += ["--output", os.path.join(rig.work, "demo")]
    if group == "render":
        options = ["--render", os.path.join(rig.work, "render")] + options
    log_path = os.path.join(rig.work, "output.txt")
    with open(log_path, "w") as log:
        script = subprocess.Popen(
            ["bash", os.path.join(rig.args.root, "scripts", "demo.sh"),
             *options], env=rig.environment(), stdin=subprocess.DEVNULL,
            stdout=log, stderr=subprocess.STDOUT, start_new_session=True,
            preexec_fn=restore_sigint)

    def output():
        with open(log_path, errors="replace") as log:
            return log.read()

    try:
        def under_way():
            if script.poll() is not None:
                raise Failure(f"demo.sh ended first (status "
                              f"{script.returncode}): {output()[-1500:]}")
            return any(case["under_way"] in command
                       for _, command in prefix_processes(rig.prefix))
        poll(f"{case['under_way']} running", 240, under_way, interval=0.2)
        time.sleep(2)  # well inside the step, not at its first instant

        if case["ends_by_itself"]:
            rig.wine("answer", "Diffusion-Limited Aggregation", "no", "60000")
            rig.wine("window", "60000")
            rig.wine("ping", "120000")  # the cluster has grown
            rig.wine("post", str(WM_CLOSE), "0", "0")
            expected_status = 0
        else:
            if case["to_group"]:
                os.killpg(script.pid, case["sig"])
            else:
                os.kill(script.pid, case["sig"])
            expected_status = STATUS_OF[case["sig"]]
        try:
            status = script.wait(timeout=120)
        except subprocess.TimeoutExpired:
            raise Failure(f"demo.sh did not end within 120 s: "
                          f"{output()[-1500:]}")

        text = output()
        lines = text.strip().splitlines()
        last = lines[-1] if lines else ""
        if status != expected_status:
            raise Failure(f"status {status}, expected {expected_status}; "
                          f"it printed: {text[-1500:]}")
        if not re.fullmatch(case["last_line"], last):
            raise Failure(f"last line {last!r}, expected "
                          f"{case['last_line']!r}")
        if "preparing Wine" in text:
            raise Failure("'preparing Wine' printed for a prefix that exists")
        if "--fullscreen" in options and group == "display" and \
                f"virtual desktop of {SCREEN} " not in text:
            raise Failure(f"the virtual desktop does not fit the {SCREEN} "
                          f"screen: {text[-800:]}")

        def nothing_left():
            return not prefix_processes(rig.prefix)
        try:
            poll("no process of the prefix", LEFT_WITHIN, nothing_left,
                 interval=0.5)
        except Failure:
            left = "; ".join(f"{pid} {command[:80]}" for pid, command
                             in prefix_processes(rig.prefix))
            raise Failure(f"left running {LEFT_WITHIN} s after the end: "
                          f"{left}")
        return last
    finally:
        if script.poll() is None:
            os.killpg(script.pid, signal.SIGKILL)
            script.wait(timeout=30)
        kill_all(rig.prefix)


def main():
    parser = argument_parser(__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, help="the source tree")
    parser.add_argument("--build", required=True, help="the build folder")
    parser.add_argument("group", choices=sorted(GROUPS))
    args = parser.parse_args()

    rig = Rig(args)
    try:
        return run_cases((case["name"], functools.partial(run_row, rig, case,
                                                          args.group))
                         for case in GROUPS[args.group])
    finally:
        rig.close()


if __name__ == "__main__":
    sys.exit(main())
