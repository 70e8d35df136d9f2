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

Message boxes are read and answered by demo_driver.exe (a Windows program
started under Wine next to the demo); keys go through xdotool; screenshots
are ImageMagick's `import -window root`. Real key presses need the X focus,
which Wine's windows get only from a window manager, so openbox runs on the
display for the length of the test.

Must run inside tests/wine_session.sh (a private Xvfb in DISPLAY and one
persistent wineserver). Every wait is a bounded poll; on failure every
program this script started is ended. Prints "N passed, N failed".
"""

import argparse
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import Failure, poll  # noqa: E402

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


class Image:
    """An RGB screenshot read from ImageMagick's binary PPM output."""

    def __init__(self, path):
        data = subprocess.run(["convert", path, "ppm:-"], check=True,
                              capture_output=True, timeout=60).stdout
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
        if not header:
            raise Failure(f"{path}: not a binary PPM")
        self.width, self.height = int(header[1]), int(header[2])
        self.pixels = data[header.end():]
        self.path = path

    def rgb(self, x, y):
        i = 3 * (y * self.width + x)
        return self.pixels[i], self.pixels[i + 1], self.pixels[i + 2]

    def region(self, rect):
        """Bytes of the pixels inside rect (left, top, right, bottom)."""
        left, top, right, bottom = rect
        rows = []
        for y in range(top, bottom):
            start = 3 * (y * self.width + left)
            rows.append(self.pixels[start:start + 3 * (right - left)])
        return b"".join(rows)


def lit_pixels(image, rect):
    """Pixels of rect with any channel above 40: particles and halos."""
    data = image.region(rect)
    return sum(1 for i in range(0, len(data), 3)
               if max(data[i], data[i + 1], data[i + 2]) > 40)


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

    def start(self, command):
        process = subprocess.Popen(command, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True)
        self.processes.append(process)
        return process

    def wine_command(self, program, *args):
        if self.desktop:
            return ["wine", "explorer", f"/desktop={self.desktop}", program,
                    *args]
        return ["wine", program, *args]

    def driver(self, *args, timeout=60, expect_ok=True):
        """Runs one demo_driver command and returns its key=value lines."""
        command = self.wine_command(self.test.driver, *map(str, args))
        try:
            done = subprocess.run(command, capture_output=True, text=True,
                                  timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"{self.name}: demo_driver {' '.join(map(str, args))}"
                          f" did not end within {timeout} s")
        values = {}
        for line in done.stdout.splitlines():
            key, sep, value = line.rstrip("\r").partition("=")
            if sep:
                values[key] = value.replace("\\n", "\n").replace("\\\\", "\\")
        if "pid" in values:
            self.windows_pids.add(values["pid"])
        if expect_ok and "error" in values:
            raise Failure(f"{self.name}: demo_driver {args[0]}: "
                          f"{values['error']}")
        return values

    def answer(self, caption, button, text, style):
        box = self.driver("answer", caption, button, 30000)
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
        path = os.path.join(self.test.shots,
                            f"{self.name}-{self.shot_count:02d}-{label}.png")
        subprocess.run(["import", "-window", "root", path], check=True,
                       capture_output=True, timeout=60)
        return Image(path)

    def cleanup(self, failed):
        subprocess.run(["xdotool", "keyup", "Escape"], capture_output=True,
                       timeout=10)
        # After a failure the demo may still run, started by Wine's explorer
        # where no handle of ours reaches it: end it by its Windows id.
        for pid in self.windows_pids if failed else ():
            subprocess.run(["wine", self.test.driver, "kill", pid],
                           capture_output=True, timeout=60)
        for process in self.processes:
            if process.poll() is None:
                process.kill()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass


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


def parse_rect(text):
    return tuple(int(v) for v in text.split(","))


def press_escape_until(run, ended, what):
    """Holds Escape down across many frames until ended() is true."""
    subprocess.run(["xdotool", "keydown", "Escape"], check=True, timeout=30)
    try:
        poll(f"{run.name}: {what} after Escape", 30, ended)
    finally:
        subprocess.run(["xdotool", "keyup", "Escape"], timeout=30)


def answer_and_hold(run, button):
    """Answers the opening question and keeps the loading screen up.

    The demo's window is told, as soon as it exists, that it was
    minimised: the loop handles that message before it would draw its first
    frame and then draws nothing until it is told it is active again. The
    loading screen is up for only a tenth of a second otherwise."""
    hold_path = os.path.join(run.test.shots, f"{run.name}-hold.txt")
    with open(hold_path, "w") as hold_file:
        hold = subprocess.Popen(run.wine_command(run.test.driver, "hold",
                                                 "60000"),
                                stdout=hold_file, stderr=subprocess.STDOUT)
    run.processes.append(hold)

    def said(word):
        with open(hold_path) as hold_file:
            return word in hold_file.read()

    # Read from its output, not from its end: under Wine's explorer (in a
    # virtual desktop) the started process is not the driver itself.
    poll(f"{run.name}: demo_driver hold started", 60,
         lambda: said("waiting=1"), interval=0.1)
    run.answer(CAPTION, button, QUESTION, MB_YESNO_ICONQUESTION)
    poll(f"{run.name}: demo_driver hold done", 60,
         lambda: said("held=1") or said("error="), interval=0.1)
    if not said("held=1"):
        with open(hold_path) as hold_file:
            raise Failure(f"{run.name}: hold failed: {hold_file.read()}")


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

    ping = run.driver("ping", 5000)
    if ping.get("answered") != "1":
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
    """Lets the loop draw and sees more and more particles lit."""
    run.driver("post", WM_ACTIVATE, WA_ACTIVE, 0)
    first = wait_for_particles(run, client, "first-particles")
    counts = [lit_pixels(first, client)]
    for _ in range(2):
        time.sleep(2.0)
        counts.append(lit_pixels(run.shot("growing"), client))
    if not counts[2] > counts[0] * 1.2:
        raise Failure(f"{run.name}: the cluster did not grow: lit pixels "
                      f"{counts}")
    print(f"  {run.name}: lit pixels over 4 s: {counts}")


def check_window(run, expect_fullscreen):
    window = run.driver("window", 30000)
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
        self.driver = args.driver
        self.shots = args.shots
        self.objdump = args.objdump
        os.makedirs(self.shots, exist_ok=True)
        for old in os.listdir(self.shots):
            if old.endswith(".png"):
                os.remove(os.path.join(self.shots, old))
        self.root_mode = None

    def display_mode(self, run):
        return run.driver("display")["mode"]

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
        demo = run.start(["wine", self.demo])
        answer_and_hold(run, "no")
        client = check_window(run, expect_fullscreen=False)
        check_loading_screen(run, client, "windowed")
        check_cluster_grows(run, client)
        activate_x_window(CAPTION)
        press_escape_until(run, lambda: demo.poll() is not None,
                           "the demo ended")
        mode_after = self.expect_clean_end(run, demo, mode_before)
        print(f"  {run.name}: ended by Escape, status 0, mode {mode_after}")

    def refused_then_window_closed(self, run):
        mode_before = self.display_mode(run)
        demo = run.start(["wine", self.demo])
        run.answer(CAPTION, "yes", QUESTION, MB_YESNO_ICONQUESTION)
        run.answer(REFUSAL_CAPTION, "yes", REFUSED_TEXT,
                   MB_YESNO_ICONEXCLAMATION)
        client = check_window(run, expect_fullscreen=False)
        if run.driver("cursor").get("cursor_showing") != "1":
            raise Failure(f"{run.name}: the cursor is hidden in a window")
        before = wait_for_particles(run, client, "running")
        # An Escape whose press and release wait in the queue together is
        # not seen: the loop handles both before it next looks at the key.
        run.driver("tap", VK_ESCAPE)
        time.sleep(1.5)
        after = run.shot("after-tap")
        if demo.poll() is not None:
            raise Failure(f"{run.name}: a queued Escape tap ended the run")
        if after.region(client) == before.region(client):
            raise Failure(f"{run.name}: no frame drawn after the Escape tap")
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
        demo = run.start(["wine", self.demo])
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
        explorer = run.start(["wine", "explorer",
                              f"/desktop={run.desktop},{width}x{height}",
                              self.demo])
        poll(f"{run.name}: the virtual desktop on the X display", 60,
             lambda: x_window_geometry(desktop_title))
        answer_and_hold(run, "yes")
        # Keeps the desktop alive after the demo, and reports its mode then.
        report_path = os.path.join(self.shots, f"{run.name}-watch.txt")
        with open(report_path, "w") as report_file:
            watcher = subprocess.Popen(
                run.wine_command(self.driver, "watch", "180000", "5000"),
                stdout=report_file, stderr=subprocess.STDOUT)
        run.processes.append(watcher)
        client = check_window(run, expect_fullscreen=True)
        mode = self.display_mode(run)
        if mode != f"{WIDTH}x{HEIGHT}x32":
            raise Failure(f"{run.name}: display mode {mode} while running")

        def desktop_sized(size):
            geometry = x_window_geometry(desktop_title)
            return geometry if geometry and geometry[2:] == size else None

        geometry = poll(f"{run.name}: the X desktop window at {WIDTH}x"
                        f"{HEIGHT}", 30, lambda: desktop_sized((WIDTH, HEIGHT)))
        if run.driver("cursor").get("cursor_showing") != "0":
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

        def watcher_report():
            with open(report_path) as report_file:
                lines = report_file.read().splitlines()
            values = dict(line.rstrip("\r").partition("=")[::2]
                          for line in lines if "=" in line)
            return values if "cursor_showing" in values or "error" in values else None

        report = None

        def demo_gone():
            nonlocal report
            report = watcher_report()
            return report is not None

        press_escape_until(run, demo_gone, "the demo window gone")
        expected = f"{width}x{height}x32"
        if report.get("mode") != expected or \
                report.get("cursor_showing") != "1":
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
             watcher.poll() is not None)

    def no_registry_imports(self, run):
        """The demo takes no choice from the registry: it imports no
        registry function at all (the font substitution is Wine's own)."""
        dump = subprocess.run([self.objdump, "-p", self.demo], check=True,
                              capture_output=True, text=True,
                              timeout=60).stdout
        dlls = re.findall(r"DLL Name: (\S+)", dump)
        registry = [name for name in re.findall(r"^\s+[0-9a-f]+\s+\d+\s+(\w+)",
                                                dump, re.M)
                    if name.startswith("Reg") and
                    not name.startswith("Register")]
        if not dlls or registry or any(d.lower() == "advapi32.dll"
                                       for d in dlls):
            raise Failure(f"{run.name}: imports {dlls}, registry calls "
                          f"{registry}")
        print(f"  {run.name}: imports from {', '.join(dlls)}; no registry "
              f"call")

    def run_all(self):
        runs = [
            ("no-registry-imports", self.no_registry_imports, None),
            ("windowed-escape", self.windowed_escape, None),
            ("refused-window-closed", self.refused_then_window_closed, None),
            ("refused-no", self.refused_then_no, None),
            ("fullscreen-desktop", self.fullscreen_in_virtual_desktop,
             f"aggdemo{os.getpid()}"),
        ]
        passed = failed = 0
        for name, body, desktop in runs:
            run = Run(self, name, desktop)
            print(f"[ RUN  ] {name}", flush=True)
            started = time.monotonic()
            ok = False
            try:
                body(run)
                ok = True
            except (Failure, subprocess.SubprocessError, OSError) as error:
                print(f"[ FAIL ] {name}: {error}", flush=True)
            finally:
                run.cleanup(failed=not ok)
            if ok:
                passed += 1
                print(f"[  OK  ] {name} ({time.monotonic() - started:.1f} s)",
                      flush=True)
            else:
                failed += 1
        print(f"screenshots in {self.shots}")
        print(f"{passed} passed, {failed} failed")
        return failed == 0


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
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--demo", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--objdump", required=True,
                        help="the cross objdump, to read the import table")
    parser.add_argument("--shots", required=True,
                        help="folder for the screenshots")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY") or not os.environ.get("WINE_SESSION"):
        print("run inside tests/wine_session.sh (needs its DISPLAY and "
              "wineserver)", file=sys.stderr)
        return 1

    window_manager = start_window_manager()
    try:
        ok = EndToEnd(args).run_all()
    finally:
        window_manager.terminate()
        try:
            window_manager.wait(timeout=10)
        except subprocess.TimeoutExpired:
            window_manager.kill()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
