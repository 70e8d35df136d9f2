#!/usr/bin/env python3
"""Runs aggregation_demo.exe under Wine the way a person would and checks
what the X display shows.

Runs, each with its own start of the program:
  1. windowed (No to the question), ended with the Escape key;
  2. full screen refused by the bare X screen, Yes to a window instead,
     ended by closing the window (Alt+F4 through the window manager);
  3. full screen refused, No: the second box, exit status 0, no window;
  4. full screen accepted inside a Wine virtual desktop of 1280 x 1024,
     ended with Escape; the desktop's mode comes back afterwards.

Message boxes are read and answered by windows_helper.exe (a Windows program
started under Wine next to the demo); keys go through xdotool; screenshots
are ImageMagick's `import -window root`. Real key presses need the X focus,
which Wine's windows get only from a window manager, so openbox runs on the
display for the length of the test.

Must run inside wine/session.sh (a private Xvfb in DISPLAY and one
persistent wineserver). Every wait is bounded and names what it waited for;
on failure every program this script started is ended. Prints "N passed,
N failed".
"""

import contextlib
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import (Background, Failure,  # noqa: E402
                         argument_parser, end, import_table, lit_pixels, need,
                         parse_rect, poll, require_wine_session, run_cases,
                         run_helper, screenshot, wine_command)

CAPTION = "Diffusion-Limited Aggregation"
QUESTION = "Would you like to run in fullscreen mode?"
REFUSAL_CAPTION = "BAD!!"
REFUSED_TEXT = ("The requested fullscreen mode is not supported by your "
                "hardware.\n\nRun in windowed mode?")
GIVE_UP_TEXT = "The demo hates you too.\n\nFace."
MB_YESNO_ICONQUESTION = 0x24
MB_YESNO_ICONEXCLAMATION = 0x34
MB_OK_ICONERROR = 0x10
WS_POPUP = 0x80000000
WM_ACTIVATE = 0x0006
WA_ACTIVE = 1
VK_ESCAPE = 27
WIDTH, HEIGHT = 1024, 768
DESKTOP_SIZE = (1280, 1024)
# Where "I am loading." starts: its baseline at window pixel (724.48, 34.56)
# counted from the lower left of the 1024 x 768 viewport.
TEXT_ORIGIN = (724, 35)


def find_loading_text(image, client):
    """Measures the white text near the lower right of the client area.

    Returns None when no text is there, else the start of its baseline in
    viewport pixels (from the client's lower left), the height of the first
    glyph ("I") and the widths of that glyph's rows, from which a serif face
    shows: its foot and head are much wider than its stem.
    """
    left, top, right, bottom = client
    x0, y0 = max(left + 600, 0), max(bottom - 140, 0)
    x1, y1 = min(right, image.width), min(bottom, image.height)
    white = set()
    for y in range(y0, y1):
        for x in range(x0, x1):
            r, g, b = image.rgb(x, y)
            if r >= 240 and g >= 240 and b >= 240:
                white.add((x, y))
    if len(white) < 200:
        return None
    text_left = min(x for x, _ in white)
    # The first glyph: columns from the left edge up to the first gap.
    glyph_right = text_left
    while any((glyph_right + 1, y) in white for y in range(y0, y1)):
        glyph_right += 1
    rows = {}
    for x, y in white:
        if x <= glyph_right:
            rows[y] = rows.get(y, 0) + 1
    glyph_top, glyph_bottom = min(rows), max(rows)
    stems = sorted(rows.values())
    return {
        "left": text_left - left,
        "baseline": bottom - 1 - glyph_bottom,
        "glyph_height": glyph_bottom - glyph_top + 1,
        "stem": stems[len(stems) // 2],
        "foot": rows[glyph_bottom],
        "head": rows[glyph_top],
        "white_pixels": len(white),
    }


def check_loading_text(text, where):
    """The text's position, size and face, from find_loading_text."""
    if not TEXT_ORIGIN[0] - 2 <= text["left"] <= TEXT_ORIGIN[0] + 10:
        raise Failure(f"{where}: text starts {text['left']} px from the left, "
                      f"expected about {TEXT_ORIGIN[0]}")
    if not TEXT_ORIGIN[1] - 3 <= text["baseline"] <= TEXT_ORIGIN[1] + 3:
        raise Failure(f"{where}: baseline {text['baseline']} px from the "
                      f"bottom, expected about {TEXT_ORIGIN[1]}")
    # A 51-pixel cell: the capital I stands about 30 px tall.
    if not 20 <= text["glyph_height"] <= 45:
        raise Failure(f"{where}: first glyph {text['glyph_height']} px tall")
    if min(text["foot"], text["head"]) < 2 * text["stem"]:
        raise Failure(f"{where}: no serifs on the I (stem {text['stem']} px, "
                      f"foot {text['foot']} px, head {text['head']} px)")


class Run:
    """One start of the demo: the processes it needs and their cleanup."""

    def __init__(self, test, name, desktop=None):
        self.test = test
        self.name = name
        self.desktop = desktop
        self.processes = []
        self.windows_pids = set()
        self.shot_count = 0

    def background(self, label, what, command):
        """A program running in the background, its output in a file of the
        shots folder."""
        started = Background(
            f"{self.name}: {what}", command,
            os.path.join(self.test.shots, f"{self.name}-{label}.txt"))
        self.processes.append(started.process)
        return started

    def start(self, label, command):
        """The demo (or Wine's explorer starting it); returns its process."""
        return self.background(label, label, command).process

    def start_helper(self, label, *args):
        """A helper mode running in the background (in the run's desktop)."""
        return self.background(
            label, f"windows_helper {args[0]}",
            wine_command(self.test.helper, *args, desktop=self.desktop))

    def helper(self, *args, reads=(), timeout=60):
        """Runs one windows_helper mode and returns its reports, which must
        hold every key in `reads`."""
        what = f"{self.name}: windows_helper {' '.join(map(str, args))}"
        reports = run_helper(self.test.helper, *args, timeout=timeout,
                             what=what, desktop=self.desktop)
        if "pid" in reports:
            self.windows_pids.add(reports["pid"])
        return need(reports, reads, what)

    def answer(self, caption, button, text, style):
        box = self.helper("answer", caption, button, 30000,
                          reads=("text", "style", "buttons", "icon",
                                 "demo_window"))
        if box.get("text") != text:
            raise Failure(f"{self.name}: box '{caption}' says "
                          f"{box.get('text')!r}, expected {text!r}")
        if int(box.get("style", "-1"), 0) != style:
            raise Failure(f"{self.name}: box '{caption}' has buttons "
                          f"{box.get('buttons')} and icon {box.get('icon')} "
                          f"(style {box.get('style')}), expected {style:#x}")
        print(f"  {self.name}: box '{caption}' read ({box['buttons']}, "
              f"{box['icon']}), answered {button}")
        return box

    def shot(self, label):
        self.shot_count += 1
        return screenshot(os.path.join(
            self.test.shots, f"{self.name}-{self.shot_count:02d}-{label}.png"))

    def cleanup(self, failed):
        subprocess.run(["xdotool", "keyup", "Escape"], capture_output=True,
                       timeout=10)
        # After a failure the demo may still run, started by Wine's explorer
        # where no handle of ours reaches it: end it by its Windows id.
        for pid in self.windows_pids if failed else ():
            subprocess.run(["wine", self.test.helper, "kill", pid],
                           capture_output=True, timeout=60)
        for process in self.processes:
            end(process)


def x_window_geometry(name):
    """(x, y, width, height) of the X window with this exact name, or None."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True,
                          text=True, timeout=30).stdout
    for line in tree.splitlines():
        match = re.search(r'"(.*?)": \(.*\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+'
                          r'\+(-?\d+)\+(-?\d+)', line)
        if match and match[1] == name:
            return (int(match[4]), int(match[5]), int(match[2]),
                    int(match[3]))
    return None


def activate_x_window(name):
    """Gives the X focus to the window with this name (through openbox)."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                            f"^{name}$"], capture_output=True,
                           text=True, timeout=30).stdout.split()
    for window in found:
        subprocess.run(["xdotool", "windowactivate", "--sync", window],
                       capture_output=True, timeout=30)


@contextlib.contextmanager
def escape_held():
    """Holds Escape down (across many frames) while the body runs."""
    subprocess.run(["xdotool", "keydown", "Escape"], check=True, timeout=30)
    try:
        yield
    finally:
        subprocess.run(["xdotool", "keyup", "Escape"], timeout=30)


def answer_and_hold(run, button):
    """Answers the opening question and keeps the loading screen up.

    The demo's window is told, as soon as it exists, that it was
    minimised: the loop handles that message before it would draw its first
    frame and then draws nothing until it is told it is active again. The
    loading screen is up for only a tenth of a second otherwise."""
    hold = run.start_helper("hold", "hold", 60000)
    # Read from its output, not from its end: under Wine's explorer (in a
    # virtual desktop) the started process is not the helper itself.
    helper_is_the_process = run.desktop is None
    hold.wait_for("waiting", timeout=60, is_program=helper_is_the_process)
    run.answer(CAPTION, button, QUESTION, MB_YESNO_ICONQUESTION)
    hold.wait_for("held", timeout=60, is_program=helper_is_the_process)


def check_loading_screen(run, client, where):
    """Finds the loading text, checks it, and checks that nothing is drawn
    while the window counts as minimised though messages are handled."""
    found = {}

    def loading_text():
        image = run.shot("loading")
        found["image"] = image
        return find_loading_text(image, client)

    text = poll(f"{run.name}: the loading text on screen", 30, loading_text,
                interval=0.5)
    check_loading_text(text, f"{run.name} ({where})")
    print(f"  {run.name}: loading text at {text['left']} px, baseline "
          f"{text['baseline']} px, I {text['glyph_height']} px tall, stem "
          f"{text['stem']} px, foot {text['foot']} px, head {text['head']} px")

    ping = run.helper("ping", 5000, reads=("answered",))
    if ping["answered"] != "1":
        raise Failure(f"{run.name}: no message handled while minimised")
    # Escape is not looked at while minimised: a press leaves the run going.
    subprocess.run(["xdotool", "keydown", "Escape"], check=True, timeout=30)
    time.sleep(1.0)
    subprocess.run(["xdotool", "keyup", "Escape"], check=True, timeout=30)
    later = run.shot("still-loading")
    if later.region(client) != found["image"].region(client):
        raise Failure(f"{run.name}: the screen changed while minimised "
                      f"({found['image'].path} vs {later.path})")
    return text


def wait_for_particles(run, client, label):
    """The first screenshot that shows particles (the loading text is
    gone by then: the first frame clears it)."""
    def particles():
        image = run.shot(label)
        if find_loading_text(image, client) is None and \
                lit_pixels(image, client) > 500:
            return image
        return None
    return poll(f"{run.name}: particles on screen", 60, particles,
                interval=0.5)


def check_cluster_grows(run, client):
    """Lets the loop draw and sees more and more particles lit: a fifth
    more than on the first frame that showed any."""
    run.helper("post", WM_ACTIVATE, WA_ACTIVE, 0, reads=("posted",))
    first = wait_for_particles(run, client, "first-particles")
    counts = [lit_pixels(first, client)]

    def grown():
        counts.append(lit_pixels(run.shot("growing"), client))
        return counts[-1] > counts[0] * 1.2
    started = time.monotonic()
    poll(f"{run.name}: the cluster growing past {counts[0] * 1.2:.0f} lit "
         f"pixels (seen {counts})", 60, grown, interval=1.0)
    print(f"  {run.name}: lit pixels grew {counts[0]} -> {counts[-1]} in "
          f"{time.monotonic() - started:.1f} s")


def check_window(run, expect_fullscreen):
    window = run.helper("window", 30000, reads=("style", "frame", "client"))
    style = int(window["style"], 0)
    frame = parse_rect(window["frame"])
    if expect_fullscreen:
        if not style & WS_POPUP or frame != (0, 0, WIDTH, HEIGHT):
            raise Failure(f"{run.name}: expected a 1024 x 768 pop-up at the "
                          f"corner: style {style:#x}, frame {frame}")
    elif style & WS_POPUP or frame[:2] != (0, 0):
        raise Failure(f"{run.name}: expected a captioned window at the "
                      f"corner: style {style:#x}, frame {frame}")
    print(f"  {run.name}: window style {style:#x}, frame {frame}, client "
          f"{window['client']}")
    return parse_rect(window["client"])


class EndToEnd:
    def __init__(self, args):
        self.demo = args.demo
        self.helper = args.helper
        self.shots = args.shots
        self.objdump = args.objdump
        os.makedirs(self.shots, exist_ok=True)
        for old in os.listdir(self.shots):
            if old.endswith(".png"):
                os.remove(os.path.join(self.shots, old))
        self.root_mode = None

    def display_mode(self, run):
        return run.helper("display", reads=("mode",))["mode"]

    def expect_clean_end(self, run, demo, mode_before):
        """The ended demo's status is 0 and the display mode is as before;
        returns that mode."""
        if demo.returncode != 0:
            raise Failure(f"{run.name}: exit status {demo.returncode}")
        mode_after = self.display_mode(run)
        if mode_after != mode_before:
            raise Failure(f"{run.name}: display mode {mode_after}, was "
                          f"{mode_before}")
        return mode_after

    def windowed_escape(self, run):
        mode_before = self.display_mode(run)
        demo = run.start("demo", ["wine", self.demo])
        answer_and_hold(run, "no")
        client = check_window(run, expect_fullscreen=False)
        check_loading_screen(run, client, "windowed")
        check_cluster_grows(run, client)
        activate_x_window(CAPTION)
        with escape_held():
            poll(f"{run.name}: the demo ended after Escape", 30,
                 lambda: demo.poll() is not None)
        mode_after = self.expect_clean_end(run, demo, mode_before)
        print(f"  {run.name}: ended by Escape, status 0, mode {mode_after}")

    def refused_then_window_closed(self, run):
        mode_before = self.display_mode(run)
        demo = run.start("demo", ["wine", self.demo])
        run.answer(CAPTION, "yes", QUESTION, MB_YESNO_ICONQUESTION)
        run.answer(REFUSAL_CAPTION, "yes", REFUSED_TEXT,
                   MB_YESNO_ICONEXCLAMATION)
        client = check_window(run, expect_fullscreen=False)
        if run.helper("cursor", reads=("cursor_showing",))[
                "cursor_showing"] != "1":
            raise Failure(f"{run.name}: the cursor is hidden in a window")
        wait_for_particles(run, client, "running")
        # An Escape whose press and release wait in the queue together is
        # not seen: the loop handles both before it next looks at the key.
        run.helper("tap", VK_ESCAPE, reads=("posted",))
        # The frame on screen now may have been under way when the keys
        # were queued; the one after the next change came from a pass that
        # looked at the key after both were handled.
        frames = [run.shot("after-tap")]

        def new_frame():
            if demo.poll() is not None:
                raise Failure(f"{run.name}: a queued Escape tap ended the run")
            shot = run.shot("after-tap")
            if shot.region(client) == frames[-1].region(client):
                return False
            frames.append(shot)
            return len(frames) == 3
        poll(f"{run.name}: two new frames after the Escape tap", 30,
             new_frame, interval=0.2)
        print(f"  {run.name}: a queued Escape press and release went unseen")
        # Closing the window the way a person does: the window manager's
        # close key, which asks the window to close.
        activate_x_window(CAPTION)
        subprocess.run(["xdotool", "key", "alt+F4"], check=True, timeout=30)
        poll(f"{run.name}: the demo ended after closing its window", 30,
             lambda: demo.poll() is not None)
        mode_after = self.expect_clean_end(run, demo, mode_before)
        print(f"  {run.name}: ended by closing the window, status 0")

    def refused_then_no(self, run):
        demo = run.start("demo", ["wine", self.demo])
        run.answer(CAPTION, "yes", QUESTION, MB_YESNO_ICONQUESTION)
        run.answer(REFUSAL_CAPTION, "no", REFUSED_TEXT,
                   MB_YESNO_ICONEXCLAMATION)
        box = run.answer(REFUSAL_CAPTION, "ok", GIVE_UP_TEXT, MB_OK_ICONERROR)
        if box.get("demo_window") != "0":
            raise Failure(f"{run.name}: a demo window exists beside the "
                          f"second box")
        poll(f"{run.name}: the demo ended after the second box", 30,
             lambda: demo.poll() is not None)
        if demo.returncode != 0:
            raise Failure(f"{run.name}: exit status {demo.returncode}, "
                          f"expected 0")
        print(f"  {run.name}: ended with status 0, no window was made")

    def fullscreen_in_virtual_desktop(self, run):
        desktop_title = f"{run.desktop} - Wine desktop"
        width, height = DESKTOP_SIZE
        explorer = run.start("explorer", ["wine", "explorer",
                              f"/desktop={run.desktop},{width}x{height}",
                              self.demo])
        poll(f"{run.name}: the virtual desktop on the X display", 60,
             lambda: x_window_geometry(desktop_title))
        answer_and_hold(run, "yes")
        # Keeps the desktop alive after the demo, and reports its mode then.
        watcher = run.start_helper("watch", "watch", 180000, 5000)
        client = check_window(run, expect_fullscreen=True)
        mode = self.display_mode(run)
        if mode != f"{WIDTH}x{HEIGHT}x32":
            raise Failure(f"{run.name}: display mode {mode} while running")

        def desktop_sized(size):
            geometry = x_window_geometry(desktop_title)
            return geometry if geometry and geometry[2:] == size else None

        geometry = poll(f"{run.name}: the X desktop window at {WIDTH}x"
                        f"{HEIGHT}", 30, lambda: desktop_sized((WIDTH, HEIGHT)))
        if run.helper("cursor", reads=("cursor_showing",))[
                "cursor_showing"] != "0":
            raise Failure(f"{run.name}: the cursor shows in full screen")
        print(f"  {run.name}: mode {mode}, X desktop window {geometry}, "
              f"cursor hidden")
        # The desktop's X window holds the screen: client pixels sit at its
        # origin on the X display.
        on_screen = (geometry[0] + client[0], geometry[1] + client[1],
                     geometry[0] + client[2], geometry[1] + client[3])
        check_loading_screen(run, on_screen, "full screen")
        check_cluster_grows(run, on_screen)
        activate_x_window(desktop_title)

        # The watcher reports once the demo's window is gone.
        with escape_held():
            report = watcher.wait_for("mode", "cursor_showing", timeout=30,
                                      is_program=False)
        expected = f"{width}x{height}x32"
        if report["mode"] != expected or report["cursor_showing"] != "1":
            raise Failure(f"{run.name}: after the run: mode "
                          f"{report.get('mode')} (expected {expected}), "
                          f"cursor showing {report.get('cursor_showing')} "
                          f"(watcher said {report})")
        back = poll(f"{run.name}: the X desktop window back at {width}x"
                    f"{height}", 10, lambda: desktop_sized((width, height)))
        print(f"  {run.name}: ended by Escape; mode back to "
              f"{report['mode']}, X desktop window {back}, cursor shown")
        poll(f"{run.name}: the virtual desktop closed after the run", 60,
             lambda: explorer.poll() is not None and
             watcher.process.poll() is not None)

    def no_registry_imports(self, run):
        """The demo takes no choice from the registry: it imports no
        registry function at all (the font substitution is Wine's own)."""
        dlls, functions = import_table(self.objdump, self.demo)
        registry = [name for name in functions
                    if name.startswith("Reg") and
                    not name.startswith("Register")]
        if not dlls or registry or any(d.lower() == "advapi32.dll"
                                       for d in dlls):
            raise Failure(f"{run.name}: imports {dlls}, registry calls "
                          f"{registry}")
        print(f"  {run.name}: imports from {', '.join(dlls)}; no registry "
              f"call")

    def run_all(self):
        """Runs every case with a start of the demo of its own; returns the
        exit status."""
        runs = [
            ("no-registry-imports", self.no_registry_imports, None),
            ("windowed-escape", self.windowed_escape, None),
            ("refused-window-closed", self.refused_then_window_closed, None),
            ("refused-no", self.refused_then_no, None),
            ("fullscreen-desktop", self.fullscreen_in_virtual_desktop,
             f"aggdemo{os.getpid()}"),
        ]

        def case(name, body, desktop):
            def run_one():
                run = Run(self, name, desktop)
                started = time.monotonic()
                ok = False
                try:
                    body(run)
                    ok = True
                finally:
                    run.cleanup(failed=not ok)
                return f"{time.monotonic() - started:.1f} s"
            return run_one

        status = run_cases((name, case(name, body, desktop))
                           for name, body, desktop in runs)
        print(f"screenshots in {self.shots}")
        return status


def start_window_manager():
    """Starts openbox and waits until it has taken the display."""
    window_manager = subprocess.Popen(["openbox", "--sm-disable"],
                                      stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)

    def running():
        found = subprocess.run(["xprop", "-root",
                                "_NET_SUPPORTING_WM_CHECK"],
                               capture_output=True, text=True, timeout=30)
        return "window id" in found.stdout

    try:
        poll("openbox taking the display", 30, running)
    except Failure:
        window_manager.kill()
        raise
    return window_manager


def main():
    parser = argument_parser(__doc__.splitlines()[0], objdump=True)
    parser.add_argument("--demo", required=True)
    parser.add_argument("--shots", required=True,
                        help="folder for the screenshots")
    args = parser.parse_args()
    if not require_wine_session():
        return 1

    window_manager = start_window_manager()
    try:
        status = EndToEnd(args).run_all()
    finally:
        window_manager.terminate()
        try:
            window_manager.wait(timeout=10)
        except subprocess.TimeoutExpired:
            window_manager.kill()
    return status


if __name__ == "__main__":
    sys.exit(main())
