"""What the end-to-end drivers share: the failure they raise, bounded waits,
the name Wine gives a Linux path, running windows_helper.exe and reading its
"key=value" reports, and ImageMagick's screenshots, decoding and comparing.

Every wait here is bounded and, when it runs out, names what it waited for.
"""

import argparse
import os
import re
import subprocess
import sys
import time

IMAGEMAGICK = "/usr/bin"  # Debian's tools, not a wrapper earlier in PATH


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


def argument_parser(description, objdump=False):
    """The command line every driver takes: --helper (windows_helper.exe)
    and, for a driver that reads import tables, --objdump."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--helper", required=True, help="windows_helper.exe")
    if objdump:
        parser.add_argument("--objdump", required=True,
                            help="the cross objdump, to read import tables")
    return parser


def require_wine_session():
    """Whether this runs inside wine/session.sh (its DISPLAY and
    wineserver); says so on stderr when not."""
    if os.environ.get("DISPLAY") and os.environ.get("WINE_SESSION"):
        return True
    print("run inside wine/session.sh (needs its DISPLAY and wineserver)",
          file=sys.stderr)
    return False


# ---------------------------------------------------------------------------
# The helper's reports

_ESCAPE = re.compile(r"\\(x[0-9a-f]{2}|.)")
_ESCAPED = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\"}


def _unescape(value):
    """The text a report's value stands for. The helper escapes every byte
    outside printable ASCII, so unescaped it is one character per byte, and
    those bytes are UTF-8."""
    def one(match):
        code = match[1]
        if code.startswith("x") and len(code) == 3:
            return chr(int(code[1:], 16))
        return _ESCAPED.get(code, code)
    return _ESCAPE.sub(one, value).encode("latin-1", errors="replace") \
        .decode("utf-8", errors="replace")


class Reports:
    """The "key=value" lines of a helper, in order. Indexing gives a key's
    last value; records() splits the lines into repeated records."""

    def __init__(self, text, whole_lines_only=False):
        if whole_lines_only:
            # A helper still running may be writing its last line.
            text = text[:text.rfind("\n") + 1]
        self.pairs = []
        for line in text.replace("\r", "").splitlines():
            key, sep, value = line.partition("=")
            if sep:
                self.pairs.append((key, _unescape(value)))

    def __contains__(self, key):
        return any(k == key for k, _ in self.pairs)

    def __getitem__(self, key):
        for k, value in reversed(self.pairs):
            if k == key:
                return value
        raise KeyError(key)

    def get(self, key, default=None):
        return self[key] if key in self else default

    def missing(self, keys):
        return [key for key in keys if key not in self]

    def records(self, start):
        """A dict per line whose key is `start`, holding it and the lines
        after it up to the next such line."""
        found = []
        for key, value in self.pairs:
            if key == start:
                found.append({})
            if found:
                found[-1][key] = value
        return found

    def __repr__(self):
        return repr(dict(self.pairs))


def end(process, timeout=10):
    """Kills a process that still runs and waits up to timeout s for its
    end."""
    if process.poll() is None:
        process.kill()
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        pass


def wine_command(program, *args, desktop=None):
    """The command that runs a Windows program under Wine, inside the Wine
    virtual desktop of that name when one is given."""
    if desktop:
        return ["wine", "explorer", f"/desktop={desktop}", program,
                *map(str, args)]
    return ["wine", program, *map(str, args)]


def run_helper(helper, *args, timeout=60, what=None, desktop=None, cwd=None,
               env=None):
    """Runs one windows_helper mode (or another Windows program) to its end,
    in folder cwd and environment env when given, and returns its Reports.
    Fails, naming the mode, when it does not end within timeout s, reports
    an error or exits with a failure. In a virtual desktop the process
    started is Wine's explorer, whose status is not the helper's."""
    what = what or f"windows_helper {' '.join(map(str, args))}"
    # A process group of its own, so that a hung run is ended whole.
    process = subprocess.Popen(wine_command(helper, *args, desktop=desktop),
                               cwd=cwd, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True,
                               errors="replace", start_new_session=True)
    try:
        stdout, stderr = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, 9)
        try:
            process.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            pass  # a program it started (a Wine service) holds its output
        raise Failure(f"{what}: did not end within {timeout} s")
    reports = Reports(stdout)
    if "error" in reports:
        raise Failure(f"{what}: {reports['error']} (its reports: {reports})")
    if process.returncode != 0 and not desktop:
        raise Failure(f"{what}: exit status {process.returncode}: "
                      f"{stdout.strip()} {stderr.strip()[-500:]}")
    return reports


def fill_clipboard(helper, what):
    """Has the helper put `what` (a bitmap variant) on the clipboard, and
    waits until the clipboard offers it: once the clipboard can be opened
    again and lists CF_DIB (the helper's own opening fails while another
    program holds it). It stays there after the helper has ended because the
    session keeps the desktop open (wine/env.sh), as a user's desktop
    session does."""
    run_helper(helper, "fill", what)
    poll("the clipboard offering CF_DIB after the fill", 30,
         lambda: "CF_DIB" in run_helper(helper, "clipboard")
         .get("formats", "").split(","))


def import_table(objdump, program):
    """What a Windows program imports, read by the cross objdump: the DLLs'
    names and the functions' names, each in the table's order."""
    dump = subprocess.run([objdump, "-p", program], check=True,
                          capture_output=True, text=True, timeout=60).stdout
    return (re.findall(r"DLL Name: (\S+)", dump),
            re.findall(r"^\s+[0-9a-f]+\s+\d+\s+(\w+)", dump, re.M))


_RC_STRING = re.compile(r'L?"((?:[^"\\]|\\.|"")*)"(?!")')
_RC_ESCAPE = re.compile(r'""|\\([0-7]{1,3}|.)')
_RC_ESCAPED = {"n": b"\n", "r": b"\r", "t": b"\t", "a": b"\a", "b": b"\b",
               "f": b"\f", "v": b"\v", "e": b"\x1b"}


def _rc_text(literal):
    """The text of a string as the resource compiler writes it: C escapes,
    octal bytes of UTF-8, and "" for a quote."""
    data = bytearray()
    at = 0
    for match in _RC_ESCAPE.finditer(literal):
        data += literal[at:match.start()].encode()
        code = match[1]
        if code is None:
            data += b'"'
        elif code[0] in "01234567":
            data.append(int(code, 8) & 0xFF)
        else:
            data += _RC_ESCAPED.get(code, code.encode())
        at = match.end()
    data += literal[at:].encode()
    return data.decode("utf-8", errors="replace")


def program_resources(windres, program):
    """What a Windows program's resources say, read back by the cross
    resource compiler (windres): a dict with "types" (the resource types
    present, by number), "icon_groups" (their ids), "manifest" (its text,
    None without one), "file_version" and "product_version" (the fixed
    four numbers, dotted) and "strings" (the version's string values)."""
    found = {"types": set(), "icon_groups": [], "manifest": None,
             "file_version": None, "product_version": None, "strings": {}}
    listing = subprocess.run([windres, "-i", program, "-O", "rc"],
                             capture_output=True, text=True,
                             errors="replace", timeout=60)
    if listing.returncode != 0:
        if "no resource section" in listing.stderr:
            return found
        raise Failure(f"{windres} cannot read {program}: "
                      f"{listing.stderr.strip()}")
    lines = iter(listing.stdout.splitlines())
    for line in lines:
        # "NAME TYPE /* comment */", or "NAME VERSIONINFO" (type 16)
        header = re.match(r"(\w+) (?:(\d+) /\*|VERSIONINFO$)", line)
        if not header:
            continue
        kind = int(header[2]) if header[2] else 16
        found["types"].add(kind)
        if kind == 14:
            found["icon_groups"].append(header[1])
        if kind not in (16, 24):
            continue
        body = []
        for line in lines:  # up to the END of the outermost block
            body.append(line)
            if line == "END":
                break
        if kind == 24:
            found["manifest"] = "".join(
                _rc_text(m[1]) for part in body
                for m in _RC_STRING.finditer(part))
            continue
        for part in body:
            fixed = re.match(r"\s*(FILEVERSION|PRODUCTVERSION) ([\d, ]+)$",
                             part)
            value = re.match(rf'\s*VALUE {_RC_STRING.pattern}, '
                             rf'{_RC_STRING.pattern}', part)
            if fixed:
                key = "file_version" if fixed[1] == "FILEVERSION" \
                    else "product_version"
                found[key] = ".".join(n.strip() for n in fixed[2].split(","))
            elif value:
                found["strings"][_rc_text(value[1])] = _rc_text(value[2])
    return found


def parse_rect(text):
    """(left, top, right, bottom) from a helper's "l,t,r,b" report."""
    return tuple(int(v) for v in text.split(","))


def need(reports, keys, what):
    """Fails unless every key was reported, naming those missing."""
    missing = reports.missing(keys)
    if missing:
        raise Failure(f"{what}: no {', '.join(missing)} in its reports "
                      f"{reports}")
    return reports


class Background:
    """A helper (or any program) running in the background with its output
    in a file, read as it grows; optionally commands through its stdin."""

    def __init__(self, name, command, output_path, commands=False, cwd=None):
        self.name = name
        self.output_path = output_path
        with open(output_path, "w") as output:
            self.process = subprocess.Popen(
                command, cwd=cwd, stdout=output, stderr=subprocess.STDOUT,
                stdin=subprocess.PIPE if commands else subprocess.DEVNULL,
                text=True)

    def reports(self):
        with open(self.output_path, errors="replace") as output:
            return Reports(output.read(), whole_lines_only=True)

    def wait_for(self, *keys, timeout, is_program=True):
        """Waits until every key was reported; fails at once on an error
        report or, when the process is the program itself (not a starter
        such as Wine's explorer), when it ends first."""
        def arrived():
            reports = self.reports()
            if "error" in reports:
                raise Failure(f"{self.name}: {reports['error']}")
            if not reports.missing(keys):
                return reports
            if is_program and self.process.poll() is not None:
                reports = self.reports()
                if not reports.missing(keys):
                    return reports
                raise Failure(f"{self.name} ended before reporting "
                              f"{', '.join(reports.missing(keys))}: "
                              f"{reports}")
            return None
        return poll(f"{self.name}: the reports {', '.join(keys)}", timeout,
                    arrived)

    def send(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def stop(self, timeout=60):
        """Closes its input (which tells a launcher to close the demo) and
        waits for its end; kills it when it does not end."""
        if self.process.stdin:
            try:
                self.process.stdin.close()
            except OSError:
                pass
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            end(self.process)


# ---------------------------------------------------------------------------
# ImageMagick


def imagemagick(name, *args, timeout=60):
    """Runs one ImageMagick tool; returns (status, its output)."""
    result = subprocess.run([os.path.join(IMAGEMAGICK, name), *args],
                            capture_output=True, text=True, timeout=timeout)
    return result.returncode, (result.stdout + result.stderr).strip()


def decode(source, target):
    """Decodes source into target (the colour channels at 8 bits: whether a
    fourth byte is alpha is the decoder's business); fails when convert
    cannot."""
    rc, output = imagemagick("convert", source, "-alpha", "off", "-depth",
                             "8", target)
    if rc != 0:
        raise Failure(f"convert cannot decode {source}: {output}")
    return target


def picture_size(path):
    """(width, height) of the picture at path, as identify reads it."""
    rc, size = imagemagick("identify", "-format", "%w %h", path)
    if rc != 0:
        raise Failure(f"{path}: identify says {size!r}")
    width, height = size.split()
    return int(width), int(height)


def _expect_bmp3_header(path, width, height):
    """ImageMagick identifies `path` as a bitmap file with a 40-byte info
    header ("BMP3") of width x height."""
    rc, described = imagemagick("identify", "-format", "%m %w %h", path)
    if rc != 0 or described != f"BMP3 {width} {height}":
        raise Failure(f"{path}: identify says {described!r}, expected "
                      f"'BMP3 {width} {height}'")


def expect_bmp3(path, width, height, decoded=None):
    """ImageMagick reads `path` as a bitmap file with a 40-byte info header
    ("BMP3") of width x height and decodes it (into `decoded`, by default
    beside it); returns the decoded picture's path."""
    _expect_bmp3_header(path, width, height)
    return decode(path, decoded or path + ".decoded.ppm")


def expect_picture(path, reference, fuzz_percent=0):
    """expect_bmp3 of `path` at the reference picture's size, and the
    reference's pixels found in it, each channel within fuzz_percent."""
    decoded = expect_bmp3(path, *picture_size(reference))
    expected = decode(reference, path + ".expected.ppm")
    rc, differing = imagemagick("compare", "-metric", "AE", "-fuzz",
                                f"{fuzz_percent}%", decoded, expected,
                                "null:")
    if differing != "0":
        raise Failure(f"{path}: {differing} pixels differ from {reference}")


def rgba_pixels(path):
    """The picture at path as ImageMagick decodes it: 8-bit red, green, blue
    and alpha per pixel, top row first (alpha 255 where it has none)."""
    result = subprocess.run([os.path.join(IMAGEMAGICK, "convert"), path,
                             "-depth", "8", "rgba:-"],
                            capture_output=True, timeout=60)
    if result.returncode != 0:
        raise Failure(f"convert cannot decode {path}: "
                      f"{result.stderr.decode(errors='replace').strip()}")
    return result.stdout


def expect_rgba_picture(path, reference, levels=0):
    """ImageMagick reads `path` as a bitmap file with a 40-byte info header
    ("BMP3") at the reference picture's size and decodes it, every channel
    of every pixel, alpha included, within `levels` of the reference's."""
    width, height = picture_size(reference)
    _expect_bmp3_header(path, width, height)
    got, want = rgba_pixels(path), rgba_pixels(reference)
    if len(got) != len(want):
        raise Failure(f"{path}: {len(got)} bytes of RGBA, the reference "
                      f"{len(want)}")
    wrong = [i // 4 for i in range(0, len(got), 4)
             if max(abs(a - b) for a, b in zip(got[i:i + 4], want[i:i + 4]))
             > levels]
    if wrong:
        at = wrong[0]
        raise Failure(f"{path}: {len(wrong)} pixels differ from {reference} "
                      f"by more than {levels}; at {(at % width, at // width)} "
                      f"RGBA {tuple(got[4 * at:4 * at + 4])}, expected "
                      f"{tuple(want[4 * at:4 * at + 4])}")


class Image:
    """An RGB picture read through ImageMagick's binary PPM output."""

    def __init__(self, path):
        rc = subprocess.run([os.path.join(IMAGEMAGICK, "convert"), path,
                             "ppm:-"], capture_output=True, timeout=60)
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", rc.stdout)
        if rc.returncode != 0 or not header:
            raise Failure(f"{path}: not decoded: {rc.stderr[-300:]!r}")
        self.width, self.height = int(header[1]), int(header[2])
        self.pixels = rc.stdout[header.end():]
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


def screenshot(path):
    """The whole X screen of DISPLAY, saved to path and read back."""
    subprocess.run([os.path.join(IMAGEMAGICK, "import"), "-window", "root",
                    path], check=True, capture_output=True, timeout=60)
    return Image(path)


def count_lit(pixels, stride, threshold):
    """Pixels of `stride` bytes each (colour in the first three) with any
    colour channel above threshold, counted in one pass over the bytes."""
    flags = pixels.translate(bytes(1 if value > threshold else 0
                                   for value in range(256)))
    lit = (int.from_bytes(flags[0::stride], "big") |
           int.from_bytes(flags[1::stride], "big") |
           int.from_bytes(flags[2::stride], "big"))
    return bin(lit).count("1")


def lit_pixels(image, rect):
    """Pixels of rect with any channel above 40 of 255: particles and their
    halos on the black background."""
    return count_lit(image.region(rect), 3, 40)


def run_cases(cases):
    """Runs each (name, function) of `cases` in turn, printing "ok NAME" (with
    what the function returned, if anything) or "FAIL NAME: why", and then the
    counts. Returns the exit status: 0 when every case passed, and one did."""
    passed = failed = 0
    try:
        for name, case in cases:
            try:
                result = case()
            except (Failure, OSError, subprocess.SubprocessError) as error:
                print(f"FAIL {name}: {error}", flush=True)
                failed += 1
            else:
                print(f"ok {name}" + (f": {result}" if result else ""),
                      flush=True)
                passed += 1
    except Failure as error:  # the cases themselves could not be made
        print(f"FAIL making the cases: {error}", flush=True)
        failed += 1
    print(f"{passed} passed, {failed} failed", flush=True)
    return 0 if failed == 0 and passed > 0 else 1
