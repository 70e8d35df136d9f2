#!/usr/bin/env python3
"""A picture copied on the Linux side as image/png only, as browsers and
screenshot tools copy it, saved by the built clipboard_saver.exe under Wine.

xclip offers a PNG made by ImageMagick; Wine's clipboard bridge hands it to
Windows programs as the registered format "PNG". The saver runs with a plain
command line: a saved picture shows no box, so a run that does not end in
time has a box up and fails.

Cases:
  opaque picture    status 0; ImageMagick decodes the file to the PNG's pixels
  picture w/ alpha  status 0; the file's bytes hold 32-bit BI_RGB pixels with
                    the PNG's colours and alpha
  not a PNG         status 4 (refused), no box, an empty file

Must run inside tests/wine_session.sh (DISPLAY set, one wineserver). Prints
"N passed, N failed".
"""

import argparse
import os
import signal
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import Failure, windows_path  # noqa: E402
from saver_end_to_end import (EXIT_REFUSED, EXIT_SAVED,  # noqa: E402
                              IMAGEMAGICK, Rig, expect_file, expect_picture,
                              tool)

SAVER_TIMEOUT_S = 60


def run_saver(rig, out):
    """The saver's exit status for the output path `out`."""
    saver = subprocess.Popen([rig.wine_run, rig.saver, windows_path(out)],
                             stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        return saver.wait(timeout=SAVER_TIMEOUT_S)
    except subprocess.TimeoutExpired:
        os.killpg(saver.pid, signal.SIGKILL)
        saver.wait()
        raise Failure(f"the saver did not end within {SAVER_TIMEOUT_S} s: "
                      f"a message box is up")


def save_copied(rig, name, picture):
    """Offers `picture` as image/png alone, runs the saver over an older
    file and returns (exit status, path of the output)."""
    out = os.path.join(rig.folder(name), "saved.bmp")
    with open(out, "wb") as f:
        f.write(b"an older file")
    xclip = rig.start_xclip("image/png", picture)
    try:
        return run_saver(rig, out), out
    finally:
        rig.stop(xclip)


def make_png(rig, name, png_format, *convert_args):
    """A PNG made by convert from `convert_args`, written as `png_format`
    (PNG24: 8-bit RGB, PNG32: 8-bit RGBA)."""
    png = os.path.join(rig.folder(name + "_source"), name + ".png")
    rc, output = tool("convert", *convert_args, f"{png_format}:{png}")
    if rc != 0:
        raise Failure(f"convert cannot make {png}: {output}")
    return png


def expect_status(status, want):
    if status != want:
        raise Failure(f"exit status {status}, expected {want}")


def bitmap_fields(data):
    """(bfOffBits, biSize, width, height, bit count, compression)."""
    if data[:2] != b"BM" or len(data) < 54:
        raise Failure(f"not a bitmap file: {data[:16]!r}")
    (offset,) = struct.unpack_from("<I", data, 10)
    size, width, height, _planes, bits, compression = struct.unpack_from(
        "<IiiHHI", data, 14)
    return offset, size, width, height, bits, compression


def expect_bgra_pixels(path, png):
    """The file is a 32-bit BI_RGB bitmap with a 40-byte header whose pixels,
    bottom-up, are the PNG's colours and alpha, unmultiplied."""
    with open(path, "rb") as f:
        data = f.read()
    offset, size, width, height, bits, compression = bitmap_fields(data)
    if (size, bits, compression) != (40, 32, 0):
        raise Failure(f"header size, bit count and compression are "
                      f"{(size, bits, compression)}, expected (40, 32, 0)")
    rc, reference_size = tool("identify", "-format", "%w %h", png)
    if rc != 0 or reference_size != f"{width} {height}":
        raise Failure(f"the file is {width} x {height}, the PNG "
                      f"{reference_size!r}")
    rgba = subprocess.run([os.path.join(IMAGEMAGICK, "convert"), png,
                           "-depth", "8", "rgba:-"],
                          capture_output=True, timeout=60).stdout
    if len(rgba) != 4 * width * height:
        raise Failure(f"convert gave {len(rgba)} bytes of RGBA for "
                      f"{width} x {height}")
    if len(data) < offset + 4 * width * height:
        raise Failure(f"the file holds {len(data)} bytes, too few for its "
                      f"pixels")
    wrong = []
    for y in range(height):
        row = offset + 4 * width * (height - 1 - y)
        for x in range(width):
            b, g, r, a = data[row + 4 * x:row + 4 * x + 4]
            want = tuple(rgba[4 * (y * width + x):4 * (y * width + x) + 4])
            if (r, g, b, a) != want:
                wrong.append(((x, y), (r, g, b, a), want))
    if wrong:
        where, got, want = wrong[0]
        raise Failure(f"{len(wrong)} pixels differ; at {where} RGBA {got}, "
                      f"expected {want}")
    alphas = set(rgba[3::4])
    if len(alphas) < 3:
        raise Failure(f"the test picture has alpha values {sorted(alphas)}: "
                      f"too few to show alpha is kept")


def cases(rig):
    def opaque():
        # ImageMagick's 70 x 46 photograph: rows that need padding at 24 bits.
        png = make_png(rig, "opaque", "PNG24", "rose:")
        status, out = save_copied(rig, "opaque", png)
        expect_status(status, EXIT_SAVED)
        with open(out, "rb") as f:
            _offset, size, _w, _h, bits, _compression = bitmap_fields(f.read())
        if (size, bits) != (40, 24):
            raise Failure(f"header size and bit count are {(size, bits)}, "
                          f"expected (40, 24)")
        expect_picture(out, png)

    def with_alpha():
        # The photograph fading from clear at the left to opaque at the right.
        png = make_png(rig, "alpha", "PNG32", "rose:", "-alpha", "set",
                       "-channel", "A", "-fx", "i/(w-1)", "+channel")
        status, out = save_copied(rig, "alpha", png)
        expect_status(status, EXIT_SAVED)
        expect_bgra_pixels(out, png)

    def not_a_png():
        junk = os.path.join(rig.folder("junk_source"), "junk.png")
        with open(junk, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 4)
        status, out = save_copied(rig, "junk", junk)
        expect_status(status, EXIT_REFUSED)
        expect_file(out, "empty")

    yield "opaque PNG saved as 24-bit, same pixels", opaque
    yield "PNG with alpha saved as 32-bit, colours and alpha kept", with_alpha
    yield "image/png that is not a PNG refused without a box", not_a_png


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--saver", required=True)
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        print("FAIL: no DISPLAY; run inside tests/wine_session.sh")
        return 1
    args.driver = None  # every case here runs the saver itself
    rig = Rig(args)
    rig.saver = args.saver  # wine takes the Linux path of the program
    passed = failed = 0
    try:
        for name, case in cases(rig):
            try:
                case()
            except (Failure, subprocess.TimeoutExpired, OSError) as error:
                print(f"FAIL {name}: {error}")
                failed += 1
            else:
                print(f"ok {name}")
                passed += 1
            sys.stdout.flush()
    finally:
        rig.close()
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
