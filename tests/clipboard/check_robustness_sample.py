#!/usr/bin/env python3
"""Has ImageMagick, a decoder written elsewhere, decode every bitmap of the
sample that the robustness test wrote through WriteBitmapFile: a file the
writer accepts must open in another program, at the size its header gives.

Usage: check_robustness_sample.py FOLDER (holding manifest.txt: lines
"file width height"). Prints "N passed, N failed".
"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import (IMAGEMAGICK, Failure, expect_bmp3,  # noqa: E402
                         run_cases)


def sample_cases(folder, scratch):
    for tool in ("convert", "identify"):
        if not os.access(os.path.join(IMAGEMAGICK, tool), os.X_OK):
            raise Failure(f"missing {IMAGEMAGICK}/{tool} (Debian package "
                          f"imagemagick)")
    manifest = os.path.join(folder, "manifest.txt")
    if not os.path.isfile(manifest) or not os.path.getsize(manifest):
        raise Failure(f"no sample in {folder} (the robustness test writes it)")
    def case(name, width, height):
        def run():
            expect_bmp3(os.path.join(folder, name), width, height,
                        os.path.join(scratch, "decoded.ppm"))
        return run

    with open(manifest) as lines:
        for line in lines:
            name, width, height = line.split()
            yield name, case(name, width, height)


def main():
    with tempfile.TemporaryDirectory(prefix="robustness_sample.") as scratch:
        return run_cases(sample_cases(sys.argv[1], scratch))


if __name__ == "__main__":
    sys.exit(main())
