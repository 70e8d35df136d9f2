#!/usr/bin/env python3
"""Runs the built clipboard_saver.exe under Wine and checks what a user and a
script see: the file it leaves, its message boxes and its exit status.

The clipboard is filled two ways: by windows_helper.exe (a Windows program
that puts pictures on it as programs do, holds it open, or holds the output
file, then starts the saver with an exact command line and reads and answers
its message boxes), and from the Linux side with xclip, whose picture Wine's
clipboard bridge offers as CF_DIB or "PNG". ImageMagick decodes what the
saver wrote.

Groups (one CTest test each):
  written-files    the bitmap file WriteBitmapFile makes of every picture
                   variant the bitmap tests know, decoded by ImageMagick
  variants         every variant put on the clipboard as a CF_DIB and saved
                   byte for byte as WriteBitmapFile writes it, and every other
                   shape in which programs put pictures there; each file
                   decodes to the picture put there, alpha included
  linux-clipboard  pictures copied on the Linux side as image/bmp, every kind
                   of PNG as image/png alone, and broken PNGs
  failures         each failure the saver reports, with its box, file and status
  command-line     how the command-line text becomes the output path; paths
                   in any language, from the Windows side and through
                   scripts/save_clipboard.sh

Must run inside wine/session.sh (DISPLAY set, one wineserver). Every wait is
bounded and names what it waited for; programs this script starts are ended
on the way out. Prints "N passed, N failed".
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import (Failure, argument_parser, end,  # noqa: E402
                         expect_picture, expect_rgba_picture, fill_clipboard,
                         imagemagick, need, poll, require_wine_session,
                         rgba_pixels, run_cases, run_helper, windows_path)

APP_CAPTION = "clipboard_saver"
# The caption Wine gives a message box whose caption is null.
DEFAULT_CAPTION = "Error"
EXIT_SAVED, EXIT_NOT_OPENED, EXIT_CLIPBOARD_HELD, EXIT_NO_BITMAP = 0, 1, 2, 3
EXIT_REFUSED, EXIT_WRITE_FAILED = 4, 5
HELPER_TIMEOUT_S = 120
# The format Wine's clipboard offers for each X target that xclip offers.
WINE_FORMAT_OF_TARGET = {"image/bmp": "CF_DIB", "image/png": "PNG"}
SAVE_CLIPBOARD_SH = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                 "..", "..", "scripts", "save_clipboard.sh")
# Output paths in the languages people name their folders in, one whose
# file name Windows holds as surrogate pairs (emoji), and one with blanks
# that is given in quotes: (what, folder, file, quoted). From the Windows
# side a quoted path comes with blanks after the closing quote; to the
# script the quotes are the shell's, so it gets the path alone.
PATHS_IN_ANY_LANGUAGE = [
    ("Latin-1", "Imágenes de José", "año.bmp", False),
    ("Greek", "Εικόνες", "στιγμιότυπο.bmp", False),
    ("Cyrillic", "Изображения", "снимок экрана.bmp", False),
    ("CJK", "图片 写真", "截图.bmp", False),
    ("emoji", "📷 Fotos", "🌌✨.bmp", False),
    ("blanks and quotes", "Mes  captures d'écran", "plage à midi.bmp", True),
]


class Rig:
    def __init__(self, args):
        self.saver = windows_path(args.saver)
        self.helper = args.helper
        self.build = args.build
        self.root = tempfile.mkdtemp(prefix="saver_e2e.")
        self.started = []  # Linux processes to end on the way out
        self.mounts = []

    def close(self):
        for process in self.started:
            end(process)
        for mount in self.mounts:
            subprocess.run(["umount", mount], capture_output=True)
        shutil.rmtree(self.root, ignore_errors=True)

    def folder(self, name):
        path = os.path.join(self.root, name)
        os.makedirs(path)
        return path

    def write_variants(self, name, listing="manifest.txt"):
        """The helper writes every variant, and the picture of every clipboard
        shape, into a new folder; returns the folder and the rows (name,
        width, height, fuzz) of `listing`: manifest.txt for the variants,
        shapes.txt for the shapes."""
        folder = self.folder(name)
        run_helper(self.helper, "variants", windows_path(folder),
                   timeout=HELPER_TIMEOUT_S)
        return folder, listed(folder, listing)

    def run_saver(self, tail, fill=None, hold_clipboard=False, hold_file=None,
                  probe_file=None, offered=None, timeout_ms=30000):
        """Starts the saver through the helper with the command line
        '"saver.exe"' + tail. Returns (exit status, boxes). With probe_file,
        each box also tells whether that file was held closed to others.
        offered: the Wine format and the clipboard's change count before
        another program offered it, to wait until Wine has taken it in."""
        tail_file = tempfile.NamedTemporaryFile(dir=self.root, delete=False,
                                                suffix=".tail")
        tail_file.write(tail.encode("utf-8"))
        tail_file.close()
        args = ["run-saver", "--saver", self.saver,
                "--tail", windows_path(tail_file.name),
                "--timeout-ms", timeout_ms]
        if fill:
            args += ["--fill", fill]
        if hold_clipboard:
            args += ["--hold-clipboard"]
        if hold_file:
            args += ["--hold-file", windows_path(hold_file)]
        if probe_file:
            args += ["--probe-file", windows_path(probe_file)]
        if offered:
            args += ["--await-format", offered["format"],
                     "--after-sequence", offered["sequence"]]
        # The helper ends the saver itself after timeout_ms.
        reports = run_helper(self.helper, *args, timeout=HELPER_TIMEOUT_S,
                             what="windows_helper run-saver")
        need(reports, ("exit",), "windows_helper run-saver")
        return int(reports["exit"]), reports.records("box")

    def save_with_script(self, path, locale=None):
        """Runs scripts/save_clipboard.sh PATH as a user does, in the locale
        named (LC_ALL) when one is; returns (exit status, what it printed on
        stderr)."""
        env = dict(os.environ, BUILD_DIR=self.build)
        if locale:
            env.update(LC_ALL=locale, LC_CTYPE=locale, LANG=locale)
        try:
            done = subprocess.run(["bash", SAVE_CLIPBOARD_SH, path], env=env,
                                  capture_output=True, text=True,
                                  timeout=HELPER_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            raise Failure(f"save_clipboard.sh {path} did not end within "
                          f"{HELPER_TIMEOUT_S} s")
        return done.returncode, done.stderr

    def save_offered(self, target, path, out):
        """Offers the file on the display's clipboard with xclip as
        `target`, and runs the saver on `out` once Wine's clipboard has
        taken it in. Returns (exit status, boxes)."""
        before = run_helper(self.helper, "clipboard")
        need(before, ("sequence",), "windows_helper clipboard")
        xclip = subprocess.Popen(
            ["xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i",
             path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.started.append(xclip)
        try:
            def offered():
                listed = subprocess.run(
                    ["xclip", "-selection", "clipboard", "-t", "TARGETS",
                     "-o"], capture_output=True, text=True, timeout=10)
                return target in listed.stdout.split()
            poll(f"xclip offering {target}", 10, offered)
            return self.run_saver(
                " " + windows_path(out),
                offered={"format": WINE_FORMAT_OF_TARGET[target],
                         "sequence": before["sequence"]})
        finally:
            end(xclip)

    def small_disk(self, kilobytes):
        """A tmpfs of the given size, unmounted on the way out."""
        path = self.folder(f"disk{len(self.mounts)}")
        result = subprocess.run(["mount", "-t", "tmpfs", "-o",
                                 f"size={kilobytes}k", "tmpfs", path],
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise Failure(f"cannot mount a small tmpfs (root needed): "
                          f"{result.stderr.strip()}")
        self.mounts.append(path)
        return path


# ---------------------------------------------------------------------------
# Checks


def listed(folder, listing):
    """The rows of a listing the helper wrote, split at blanks."""
    path = os.path.join(folder, listing)
    if not os.path.isfile(path):
        raise Failure(f"the helper wrote no {path}")
    with open(path) as rows:
        found = [line.split() for line in rows if line.strip()]
    if not found:
        raise Failure(f"the helper listed nothing in {path}")
    return found


def expect_outcome(status, boxes, want_status, want_boxes=()):
    """want_boxes: (caption, text, icon, state) of each box in order, where
    state maps the helper's probes (clipboard_free, file_held) to what they
    must say while the box is up ("1" or "0"); every box must have one OK
    button."""
    seen = [(b.get("caption"), b.get("text"), b.get("icon")) for b in boxes]
    wanted = [want[:3] for want in want_boxes]
    if seen != wanted:
        raise Failure(f"message boxes {seen}, expected {wanted}")
    for box, want in zip(boxes, want_boxes):
        if box.get("buttons") != "IDOK":
            raise Failure(f"box {box['text']!r} has buttons {box['buttons']}, "
                          f"expected one OK button")
        for probe, value in want[3].items():
            if box.get(probe) != value:
                raise Failure(f"while {box['text']!r} was up, {probe} was "
                              f"{box.get(probe)}, expected {value}")
    if status != want_status:
        raise Failure(f"exit status {status}, expected {want_status}")


def expect_file(path, want):
    """want: "absent", "empty", or bytes the file must hold."""
    exists = os.path.exists(path)
    if want == "absent":
        if exists:
            raise Failure(f"{path} exists, expected none")
        return
    if not exists:
        raise Failure(f"{path} does not exist")
    with open(path, "rb") as f:
        data = f.read()
    if want == "empty":
        if data:
            raise Failure(f"{path} holds {len(data)} bytes, expected none")
    elif data != want:
        raise Failure(f"{path} holds {len(data)} bytes that differ from the "
                      f"{len(want)} expected")


def convert_into(path, file_format, *args):
    """ImageMagick's convert makes the file `path` in `file_format` from
    args (a picture and what to do with it)."""
    rc, output = imagemagick("convert", *args, f"{file_format}:{path}")
    if rc != 0:
        raise Failure(f"convert cannot make {path}: {output}")


def read(path):
    with open(path, "rb") as f:
        return f.read()


PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_chunk(kind, data):
    """A PNG chunk: length, type, data and checksum."""
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data)))


def expect_png_kind(path, ihdr):
    """The PNG's header says (bit depth, colour type, interlace) = ihdr:
    ImageMagick made the kind of PNG the case is about."""
    data = read(path)
    found = (data[24], data[25], data[28])
    if data[:8] != PNG_SIGNATURE or data[12:16] != b"IHDR" or found != ihdr:
        raise Failure(f"{path}: a PNG of (bit depth, colour type, interlace) "
                      f"{found}, expected {ihdr}")


def expect_header(data, bit_count):
    """A bitmap file with a 40-byte info header, uncompressed, of
    `bit_count` bits per pixel; returns (bits offset, width, height)."""
    if data[:2] != b"BM" or len(data) < 54:
        raise Failure(f"not a bitmap file: {data[:16]!r}")
    (offset,) = struct.unpack_from("<I", data, 10)
    size, width, height, _planes, bits, compression = struct.unpack_from(
        "<IiiHHI", data, 14)
    if (size, bits, compression) != (40, bit_count, 0):
        raise Failure(f"header size, bit count and compression are "
                      f"{(size, bits, compression)}, expected "
                      f"{(40, bit_count, 0)}")
    return offset, width, height


# ---------------------------------------------------------------------------
# Groups of cases: each yields (name, function)


def written_file_cases(rig):
    expected, rows = rig.write_variants("written")

    def case(name, fuzz):
        def run():
            expect_picture(os.path.join(expected, name + ".bmp"),
                           os.path.join(expected, name + ".ppm"), fuzz)
        return run

    for name, _width, _height, fuzz in rows:
        yield f"written {name}", case(name, float(fuzz))


def variant_cases(rig):
    expected, rows = rig.write_variants("variants")

    def case(name, fuzz):
        def run():
            out = os.path.join(rig.folder(f"out_{name}"), "saved.bmp")
            status, boxes = rig.run_saver(" " + windows_path(out), fill=name)
            expect_outcome(status, boxes, EXIT_SAVED)
            # Byte for byte what the writer makes of the block.
            expect_file(out, read(os.path.join(expected, name + ".bmp")))
            expect_picture(out, os.path.join(expected, name + ".ppm"), fuzz)
        return run

    for name, _width, _height, fuzz in rows:
        yield f"variant {name}", case(name, float(fuzz))

    # The shapes' pictures were written beside the variants.
    def shape_case(name, fuzz):
        def run():
            out = os.path.join(rig.folder(f"shape_{name}"), "saved.bmp")
            status, boxes = rig.run_saver(" " + windows_path(out), fill=name)
            expect_outcome(status, boxes, EXIT_SAVED)
            picture = os.path.join(expected, name + ".pam")
            expect_rgba_picture(out, picture, round(fuzz * 255 / 100))
            if min(rgba_pixels(picture)[3::4]) < 255:
                # Alpha as every reader takes it: the fourth byte of a
                # 32-bit BI_RGB file.
                expect_header(read(out), 32)
        return run

    for name, _width, _height, fuzz in listed(expected, "shapes.txt"):
        yield f"shape {name}", shape_case(name, float(fuzz))


def linux_clipboard_cases(rig):
    pictures = rig.folder("pictures")

    def case(source, bmp_format):
        def run():
            bmp = os.path.join(pictures, f"{bmp_format}.bmp")
            convert_into(bmp, bmp_format, source)
            out = os.path.join(rig.folder(f"linux_{bmp_format}"), "saved.bmp")
            status, boxes = rig.save_offered("image/bmp", bmp, out)
            expect_outcome(status, boxes, EXIT_SAVED)
            expect_picture(out, bmp)
        return run

    # ImageMagick's built-in pictures: a 70 x 46 photograph (rows that need
    # padding) as a 24-bit file with a 40-byte header, and a 640 x 480
    # drawing in ImageMagick's default bitmap file (a 124-byte header).
    yield "rose.bmp (24-bit, 40-byte header) via xclip", case("rose:", "BMP3")
    yield "logo.bmp (ImageMagick's default header) via xclip", case("logo:", "BMP")

    # Pictures offered as image/png alone, as browsers and screenshot tools
    # copy them: Wine hands them on as the registered format "PNG".
    def offer_png(name, make_png):
        """Makes the PNG with make_png(path), offers it and saves it over an
        older file; returns (status, boxes, saved file, PNG)."""
        png = os.path.join(pictures, f"{name}.png")
        make_png(png)
        out = os.path.join(rig.folder(f"png_{name}"), "saved.bmp")
        with open(out, "wb") as f:
            f.write(b"an older file")
        status, boxes = rig.save_offered("image/png", png, out)
        return status, boxes, out, png

    def png_kind(name, png_format, args, ihdr, bit_count, levels):
        def make(png):
            convert_into(png, png_format, "rose:", *args)
            expect_png_kind(png, ihdr)

        def run():
            status, boxes, out, png = offer_png(name, make)
            expect_outcome(status, boxes, EXIT_SAVED)
            expect_header(read(out), bit_count)
            expect_rgba_picture(out, png, levels)
        return run

    # ImageMagick's 70 x 46 photograph (rows that need padding at 24 bits),
    # as each kind of PNG; with alpha, fading from clear at the left to
    # opaque at the right. The file is 24-bit when every pixel is opaque,
    # else 32-bit with the alpha kept; 16-bit samples within one level of
    # ImageMagick's narrowing.
    fading = ["-alpha", "set", "-channel", "A", "-fx", "i/(w-1)", "+channel"]
    grey = ["-colorspace", "gray"]
    fine = ["-depth", "16", "-fx", "u*0.93+0.03"]  # samples between levels

    def png_type(color_type, bit_depth):
        return ["-define", f"png:color-type={color_type}",
                "-define", f"png:bit-depth={bit_depth}"]

    # name, ImageMagick's format and arguments, the PNG header's (bit depth,
    # colour type, interlace), the file's bits per pixel, levels
    kinds = [
        ("palette", "PNG8", ["-colors", "64"], (8, 3, 0), 24, 0),
        ("palette with a transparent colour", "PNG8",
         ["-alpha", "set", "-channel", "A", "-fx", "i<35?0:1", "+channel",
          "-colors", "16"], (8, 3, 0), 32, 0),
        ("grey, 1 bit", "PNG",
         [*grey, "-threshold", "50%", *png_type(0, 1)], (1, 0, 0), 24, 0),
        ("grey, 8 bits", "PNG", [*grey, *png_type(0, 8)], (8, 0, 0), 24, 0),
        ("grey with alpha", "PNG", [*grey, *fading, *png_type(4, 8)],
         (8, 4, 0), 32, 0),
        ("8-bit colour", "PNG24", [], (8, 2, 0), 24, 0),
        ("8-bit colour with alpha", "PNG32", fading, (8, 6, 0), 32, 0),
        ("16-bit colour", "PNG48", fine, (16, 2, 0), 24, 1),
        ("16-bit colour with alpha", "PNG64", [*fine, *fading], (16, 6, 0),
         32, 1),
        ("interlaced", "PNG24", ["-interlace", "PNG"], (8, 2, 1), 24, 0),
    ]
    for name, png_format, args, ihdr, bit_count, levels in kinds:
        yield f"image/png, {name}, saved", png_kind(
            name.replace(" ", "_").replace(",", ""), png_format, args, ihdr,
            bit_count, levels)

    # Broken PNGs are refused with a box and the older file emptied. PNGs
    # cut short or with a bad checksum are rows of PngClipboard, which runs
    # the same flow on the same clipboard in one process and records the box
    # instead of showing it.
    def broken(name, make_png):
        def run():
            status, boxes, out, _png = offer_png(name, make_png)
            expect_outcome(status, boxes, EXIT_REFUSED,
                           [(DEFAULT_CAPTION, "Clipboard error!", "none",
                             {"clipboard_free": "1"})])
            expect_file(out, "empty")
        return run

    def writer_of(data):
        def make(png):
            with open(png, "wb") as f:
                f.write(data)
        return make

    # 100000 x 100000 RGBA, 40 GB decoded, from a few hundred bytes.
    promising_gigabytes = (
        PNG_SIGNATURE +
        png_chunk(b"IHDR", struct.pack(">IIBBBBB", 100000, 100000, 8, 6, 0, 0,
                                       0)) +
        png_chunk(b"IDAT", zlib.compress(bytes(4 * 100000 + 1))) +
        png_chunk(b"IEND", b""))
    yield "image/png that is not a PNG refused with a box", broken(
        "junk", writer_of(PNG_SIGNATURE + bytes(range(256)) * 4))
    yield "image/png promising gigabytes refused with a box", broken(
        "gigabytes", writer_of(promising_gigabytes))


def failure_cases(rig):
    old_contents = b"old contents"

    def row(where, want_status, want_boxes, old=old_contents, left="empty",
            hold=False, probe=True, **saver_options):
        """Runs the saver on saved.bmp in the folder where() gives (with no
        path at all when where is None), the file holding `old` beforehand
        unless that is None, and expects the status, the boxes (whose texts
        name the path as {path}) and the file `left` afterwards (not looked
        at when None). hold: another program holds the file open; probe:
        each box also tells whether the file is held."""
        def run():
            out = os.path.join(where(), "saved.bmp") if where else None
            path = windows_path(out) if out else ""
            if old is not None:
                with open(out, "wb") as f:
                    f.write(old)
            status, boxes = rig.run_saver(
                " " + path if out else "", hold_file=out if hold else None,
                probe_file=out if probe else None, **saver_options)
            expect_outcome(status, boxes, want_status,
                           [(caption, text.format(path=path), icon, state)
                            for caption, text, icon, state in want_boxes])
            if left is not None:
                expect_file(out, left)
        return run

    yield "path in a missing folder", row(
        lambda: os.path.join(rig.root, "no such folder"), EXIT_NOT_OPENED,
        [(APP_CAPTION, "The file {path} could not be opened: the folder does "
          "not exist, or the name is not valid.", "exclamation",
          {"clipboard_free": "1"})],
        old=None, left="absent", probe=False, fill="rgb_24bit")
    yield "path in a missing folder named in Cyrillic and CJK", row(
        lambda: os.path.join(rig.root, "Нет такой папки 漢字"),
        EXIT_NOT_OPENED,
        [(APP_CAPTION, "The file {path} could not be opened: the folder does "
          "not exist, or the name is not valid.", "exclamation",
          {"clipboard_free": "1"})],
        old=None, left="absent", probe=False, fill="rgb_24bit")
    yield "nothing after the program name", row(
        None, EXIT_NOT_OPENED,
        [(APP_CAPTION, "The file could not be opened: no file name was "
          "given.", "exclamation", {"clipboard_free": "1"})],
        old=None, left=None, probe=False, fill="rgb_24bit")
    survivor = b"an older file that must survive"
    yield "output file held by another program", row(
        lambda: rig.folder("held_file"), EXIT_NOT_OPENED,
        [(APP_CAPTION, "The file {path} could not be opened: another program "
          "is using it.", "exclamation", {"clipboard_free": "1"})],
        old=survivor, left=survivor, hold=True, probe=False,
        fill="rgb_24bit")
    # An older output file is emptied, however the clipboard lets the saver
    # down; each box also tells whether the file is held.
    yield "clipboard held by another program", row(
        lambda: rig.folder("old_file_clipboard_held"), EXIT_CLIPBOARD_HELD,
        [(DEFAULT_CAPTION, "Clipboard opening error!", "none",
          {"file_held": "1"})],
        fill="rgb_24bit", hold_clipboard=True)
    # The clipboard is let go before the box; the file is not.
    yield "clipboard with text only", row(
        lambda: rig.folder("old_file_text"), EXIT_NO_BITMAP,
        [(DEFAULT_CAPTION, "Clipboard error!", "none",
          {"clipboard_free": "1", "file_held": "1"})],
        fill="text")
    yield "core header refused", row(
        lambda: rig.folder("old_file_core_header"), EXIT_REFUSED,
        [(DEFAULT_CAPTION, "Clipboard error!", "none",
          {"clipboard_free": "1", "file_held": "1"})],
        fill="core-header")
    # The file is emptied and closed before the report: empty rather than a
    # cut-off bitmap, and the space given back.
    yield "disk full while writing", row(
        lambda: rig.small_disk(64), EXIT_WRITE_FAILED,
        [(APP_CAPTION, "The file {path} could not be written: the disk is "
          "full.", "exclamation", {"file_held": "0"})],
        fill="large")


def command_line_cases(rig):
    expected, _rows = rig.write_variants("command_line_expected")
    bitmap = read(os.path.join(expected, "rgb_24bit.bmp"))

    def expect_only(folder, created_name):
        """The bitmap in the one file `created_name` of the folder."""
        names = os.listdir(folder)
        if names != [created_name]:
            raise Failure(f"the folder holds {names}, expected "
                          f"[{created_name!r}]")
        expect_file(os.path.join(folder, created_name), bitmap)

    def saved_as(tail_of, created_name, folder_name=None):
        """Runs the saver with the tail tail_of(folder) and expects the
        bitmap in the one file `created_name` of that folder (a new one,
        named folder_name when given)."""
        def run():
            folder = rig.folder(folder_name or
                                created_name.strip().replace(" ", "_"))
            status, boxes = rig.run_saver(tail_of(windows_path(folder)),
                                          fill="rgb_24bit")
            expect_outcome(status, boxes, EXIT_SAVED)
            expect_only(folder, created_name)
        return run

    yield "inner blanks need no quotes", saved_as(
        lambda f: f" {f}\\two  blanks and more.bmp",
        "two  blanks and more.bmp")
    # The open hands them to the system, which drops trailing blanks from a
    # file name.
    yield "trailing blanks stay in the path", saved_as(
        lambda f: f" {f}\\trailing.bmp   ", "trailing.bmp")
    yield "blanks and tabs before the path are skipped", saved_as(
        lambda f: f" \t  \t{f}\\after blanks.bmp", "after blanks.bmp")
    yield "a wholly quoted path loses its quotes", saved_as(
        lambda f: f' "{f}\\quoted name.bmp"', "quoted name.bmp")
    # Blanks after a closing quote cannot belong to a Windows file name, so
    # the quotes around the path go too.
    yield "a quoted path followed by blanks loses its quotes", saved_as(
        lambda f: f' "{f}\\quoted then blanks.bmp"  ',
        "quoted then blanks.bmp")

    # Any path Windows can name, handed to the saver as Unicode.
    def tail_in(file, quoted):
        if quoted:
            return lambda f: f' "{f}\\{file}"  '
        return lambda f: f" {f}\\{file}"

    for what, folder, file, quoted in PATHS_IN_ANY_LANGUAGE:
        yield f"{what}: {folder}\\{file}", saved_as(
            tail_in(file, quoted), file, folder_name=folder)

    # The same paths through scripts/save_clipboard.sh, from the shell.
    def saved_by_script(folder_name, file, locale=None):
        def run():
            folder = rig.folder(os.path.join("via_script", folder_name))
            fill_clipboard(rig.helper, "rgb_24bit")
            status, said = rig.save_with_script(os.path.join(folder, file),
                                                locale)
            if status != EXIT_SAVED or "box said" in said:
                raise Failure(f"save_clipboard.sh exited {status}, expected "
                              f"{EXIT_SAVED} and no box; it said: {said}")
            expect_only(folder, file)
        return run

    for what, folder, file, _quoted in PATHS_IN_ANY_LANGUAGE:
        yield f"save_clipboard.sh, {what}: {folder}/{file}", \
            saved_by_script(folder, file)
    # A machine with no locale set up: the C locale's character set is
    # ASCII, in which Wine could name no other file.
    yield "save_clipboard.sh in the C locale, CJK", saved_by_script(
        "C locale 写真", "截图.bmp", locale="C")

    def script_names_missing_folder():
        path = os.path.join(rig.root, "Нет такой папки 漢字", "снимок.bmp")
        status, said = rig.save_with_script(path)
        box = (f"save_clipboard: the saver's box said: The file {path} could "
               f"not be opened: the folder does not exist, or the name is "
               f"not valid.")
        if status != EXIT_NOT_OPENED or box not in said.splitlines():
            raise Failure(f"save_clipboard.sh exited {status}, expected "
                          f"{EXIT_NOT_OPENED} and the line {box!r}; it said: "
                          f"{said}")
    yield "save_clipboard.sh, a missing folder: its box names the path " \
        "intact", script_names_missing_folder


GROUPS = {
    "written-files": written_file_cases,
    "variants": variant_cases,
    "linux-clipboard": linux_clipboard_cases,
    "failures": failure_cases,
    "command-line": command_line_cases,
}


def main():
    parser = argument_parser(__doc__.splitlines()[0])
    parser.add_argument("--saver", required=True)
    parser.add_argument("--build", required=True,
                        help="the build folder, for scripts/save_clipboard.sh")
    parser.add_argument("group", choices=sorted(GROUPS))
    args = parser.parse_args()
    if not require_wine_session():
        return 1

    rig = Rig(args)
    try:
        return run_cases(GROUPS[args.group](rig))
    finally:
        rig.close()


if __name__ == "__main__":
    sys.exit(main())
