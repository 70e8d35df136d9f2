#!/usr/bin/env python3
"""Checks the Windows zip as a user gets it: unpacked into an empty folder
of its own, away from the build, its programs run from there under Wine.

Cases (one per run of this script, named on the command line):
  contents         the zip holds one folder with the two programs and
                   README.txt, nothing else; the programs are 32-bit GUI
                   programs that import only DLLs that Windows ships, carry
                   no debug sections and are proper Windows files (below);
                   README.txt has Windows (CRLF) line ends
  built-programs   the two programs of the build are proper Windows files:
                   an application manifest (the Windows versions they are
                   built for, the current common controls, no DPI setting,
                   the saver's UTF-8 code page) and a version resource
                   (description, product name, the package's version,
                   original file name), read with the resource compiler
  demo             aggregation_demo.exe from the folder, started by
                   windows_helper.exe: its question is answered No, its
                   window opens and shows the cluster, and WM_CLOSE ends it
                   with exit status 0
  clipboard-saver  clipboard_saver.exe from the folder, in a Command Prompt
                   way (the folder as working directory, a relative file
                   name): a bitmap the helper put on the clipboard is written
                   to a .bmp file that ImageMagick reads back pixel for
                   pixel, exit status 0

The zip is made beforehand by the PackageZip.Make test (a CTest fixture);
its name and version are read from the build's CPackConfig.cmake. Except
for built-programs, must run inside wine/session.sh (a private Xvfb in DISPLAY, one wineserver). Every wait is
bounded and names what it waited for; every program started here is ended on
the way out.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import (Background, Failure,  # noqa: E402
                         argument_parser, expect_picture, fill_clipboard,
                         import_table, lit_pixels, parse_rect, poll,
                         program_resources, require_wine_session, run_cases,
                         run_helper, screenshot, wine_command, windows_path)

EXPECTED_FILES = {"aggregation_demo.exe", "clipboard_saver.exe", "README.txt"}
# DLLs that come with every Windows: a program that imports anything else
# would not start from the unpacked folder on a machine without a compiler.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll",
               "opengl32.dll", "glu32.dll", "ole32.dll"}
IMAGE_FILE_MACHINE_I386 = 0x14C
IMAGE_SUBSYSTEM_WINDOWS_GUI = 2
# Each program's icon group in Explorer, and whether its manifest makes
# UTF-8 its code page (the saver's, which takes paths in any language).
PROGRAM_FILES = {
    "aggregation_demo.exe": {"icon_group": "1", "utf8": False},
    "clipboard_saver.exe": {"icon_group": "103", "utf8": True},
}
ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
COMPATIBILITY = "urn:schemas-microsoft-com:compatibility.v1"
WINDOWS_SETTINGS_2019 = "http://schemas.microsoft.com/SMI/2019/WindowsSettings"
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "10 and 11",
}


def run(command, timeout, **kwargs):
    try:
        return subprocess.run(command, capture_output=True, text=True,
                              timeout=timeout, **kwargs)
    except subprocess.TimeoutExpired:
        raise Failure(f"{' '.join(map(str, command))} did not end within "
                      f"{timeout} s")


def cpack_setting(build, name):
    """A setting of the build's CPackConfig.cmake."""
    with open(os.path.join(build, "CPackConfig.cmake")) as config:
        match = re.search(rf'set\({name} "([^"]+)"\)', config.read())
    if not match:
        raise Failure(f"CPackConfig.cmake sets no {name}")
    return match[1]


def package_zip(build):
    """The zip that `cmake --build BUILD --target package` makes."""
    name = cpack_setting(build, "CPACK_PACKAGE_FILE_NAME")
    path = os.path.join(build, name + ".zip")
    if not os.path.isfile(path):
        raise Failure(f"{path} is missing (PackageZip.Make makes it)")
    return path, name


def unpack(zip_path, into):
    """Unpacks the zip into an empty folder and returns its one top folder."""
    done = run(["cmake", "-E", "tar", "xf", zip_path], 120, cwd=into)
    if done.returncode != 0:
        raise Failure(f"unpacking {zip_path} failed: {done.stderr.strip()}")
    entries = os.listdir(into)
    if len(entries) != 1 or not os.path.isdir(os.path.join(into, entries[0])):
        raise Failure(f"the zip should hold one folder, it holds {entries}")
    return os.path.join(into, entries[0])


def pe_header(path):
    """(machine, subsystem) from a program's PE headers."""
    with open(path, "rb") as program:
        data = program.read(4096)
    if data[:2] != b"MZ":
        raise Failure(f"{path} is not a Windows program (no MZ header)")
    pe = int.from_bytes(data[0x3C:0x40], "little")
    if data[pe:pe + 4] != b"PE\0\0":
        raise Failure(f"{path} has no PE header")
    machine = int.from_bytes(data[pe + 4:pe + 6], "little")
    optional = pe + 24
    subsystem = int.from_bytes(data[optional + 68:optional + 70], "little")
    return machine, subsystem


def check_program_file(windres, path, version):
    """A proper Windows file: its manifest and version resource say what the
    program is and what it asks of the system. Returns a summary."""
    program = os.path.basename(path)
    want = PROGRAM_FILES[program]
    found = program_resources(windres, path)
    strings = found["strings"]
    expected = {"FileVersion": version, "ProductVersion": version,
                "OriginalFilename": program}
    wrong = {key: strings.get(key) for key, value in expected.items()
             if strings.get(key) != value}
    if wrong or not strings.get("FileDescription") or \
            not strings.get("ProductName"):
        raise Failure(f"{program}: version strings {strings}; expected "
                      f"{expected}, a description and a product name")
    numbers = ".".join((version.split(".") + ["0"] * 4)[:4])
    if (found["file_version"], found["product_version"]) != (numbers,
                                                             numbers):
        raise Failure(f"{program}: file and product version "
                      f"{found['file_version']}, {found['product_version']};"
                      f" expected {numbers}")
    if want["icon_group"] not in found["icon_groups"]:
        raise Failure(f"{program}: icon groups {found['icon_groups']}, "
                      f"expected {want['icon_group']} among them")
    if found["manifest"] is None:
        raise Failure(f"{program} carries no application manifest")
    try:
        manifest = ElementTree.fromstring(found["manifest"])
    except ElementTree.ParseError as error:
        raise Failure(f"{program}: its manifest is not XML: {error}")
    systems = [SUPPORTED_OS.get(e.get("Id"), e.get("Id")) for e in
               manifest.iter(f"{{{COMPATIBILITY}}}supportedOS")]
    controls = [e.get("version") for e in
                manifest.iter(f"{{{ASM_V1}}}assemblyIdentity")
                if e.get("name") == "Microsoft.Windows.Common-Controls"]
    dpi = [e.tag for e in manifest.iter()
           if e.tag.rsplit("}", 1)[-1] in ("dpiAware", "dpiAwareness")]
    code_pages = [e.text for e in
                  manifest.iter(f"{{{WINDOWS_SETTINGS_2019}}}activeCodePage")]
    if "10 and 11" not in systems or controls != ["6.0.0.0"] or dpi or \
            code_pages != (["UTF-8"] if want["utf8"] else []):
        raise Failure(f"{program}: its manifest declares Windows "
                      f"{systems}, common controls {controls}, DPI settings "
                      f"{dpi}, code pages {code_pages}; expected Windows 10 "
                      f"among the systems, common controls 6.0.0.0, no DPI "
                      f"setting and "
                      f"{'UTF-8' if want['utf8'] else 'no code page'}")
    return (f"manifest (Windows {', '.join(systems)}; common controls "
            f"{controls[0]}; {'UTF-8 code page; ' if code_pages else ''}"
            f"no DPI setting), version {strings['FileVersion']} "
            f"\"{strings['FileDescription']}\", icon group "
            f"{want['icon_group']}")


def check_contents(args, folder, name, work):
    if os.path.basename(folder) != name:
        raise Failure(f"the folder is {os.path.basename(folder)!r}, "
                      f"expected {name!r}")
    found = set(os.listdir(folder))
    if found != EXPECTED_FILES:
        raise Failure(f"the folder holds {sorted(found)}, expected "
                      f"{sorted(EXPECTED_FILES)}")
    for program in sorted(f for f in found if f.endswith(".exe")):
        path = os.path.join(folder, program)
        machine, subsystem = pe_header(path)
        if (machine, subsystem) != (IMAGE_FILE_MACHINE_I386,
                                    IMAGE_SUBSYSTEM_WINDOWS_GUI):
            raise Failure(f"{program}: machine {machine:#x}, subsystem "
                          f"{subsystem}; expected a 32-bit x86 GUI program")
        dlls = {d.lower() for d in import_table(args.objdump, path)[0]}
        if not dlls or not dlls <= SYSTEM_DLLS:
            raise Failure(f"{program} imports {sorted(dlls)}; not shipped "
                          f"with Windows: {sorted(dlls - SYSTEM_DLLS)}")
        headers = run([args.objdump, "-h", path], 60).stdout
        debug = sorted(set(re.findall(r"\s(\.debug\S*)", headers)))
        if debug:
            raise Failure(f"{program} carries debug sections {debug}")
        print(f"  {program}: 32-bit GUI program, imports "
              f"{', '.join(sorted(dlls))}; no debug sections; "
              f"{os.path.getsize(path)} bytes")
        print(f"  {program}: "
              f"{check_program_file(args.windres, path, args.version)}")
    with open(os.path.join(folder, "README.txt"), "rb") as readme:
        text = readme.read()
    for program in ("aggregation_demo.exe", "clipboard_saver.exe"):
        if program.encode() not in text:
            raise Failure(f"README.txt does not mention {program}")
    # Notepad of older Windows shows a text with bare line feeds as one line.
    lines = text.count(b"\n")
    bare = lines - text.count(b"\r\n")
    if lines == 0 or bare or not text.endswith(b"\r\n"):
        raise Failure(f"README.txt: {bare} of its {lines} line ends are "
                      f"not CRLF")
    print(f"  README.txt: {len(text)} bytes, {lines} lines ending in CRLF, "
          f"tells of both programs")


def check_demo(args, folder, name, work):
    demo = os.path.join(folder, "aggregation_demo.exe")
    launcher = Background(
        "windows_helper launch",
        wine_command(args.helper, "launch", windows_path(demo), "no"),
        os.path.join(work, "launcher.txt"), commands=True,
        cwd=os.path.dirname(demo))
    try:
        reports = launcher.wait_for("answered", "window", "screen",
                                    timeout=90)
        print(f"  question answered {reports['answered']}; window client "
              f"area {reports['window']} on a {reports['screen']} screen")
        client = parse_rect(reports["window"])
        left, top, right, bottom = client
        if right - left < 800 or bottom - top < 600:
            raise Failure(f"the window's client area is only "
                          f"{right - left} x {bottom - top}")
        launcher.wait_for("ready", timeout=90)

        def particles_shown():
            count = lit_pixels(screenshot(os.path.join(work, "demo.png")),
                               client)
            return count if count > 2000 else None
        count = poll("the cluster on screen", 60, particles_shown,
                     interval=1.0)
        print(f"  the cluster is drawn: {count} lit pixels")

        launcher.send("close")
        reports = launcher.wait_for("exit", timeout=60)
        if reports["exit"] != "0":
            raise Failure(f"the demo ended with status {reports['exit']} "
                          f"after WM_CLOSE, expected 0")
        print("  WM_CLOSE ended the demo with status 0")
    finally:
        launcher.stop()


def box_left_up(helper):
    """What the saver's box says, when one is up: the clipboard's boxes have
    the default caption, the file reports the program's name."""
    for caption in ("Error", "clipboard_saver"):
        try:
            box = run_helper(helper, "answer", caption, "ok", "2000")
        except Failure:
            continue
        return f"its box {caption!r} said {box.get('text')!r}"
    return "no box of the saver was up"


def check_clipboard_saver(args, folder, name, work):
    # A 5 x 3 picture at 24 bits: rows of 15 bytes padded to 16, stored
    # bottom-up, every pixel unlike its neighbours in each channel.
    picture = "rgb_24bit"
    expected = os.path.join(work, "expected")
    os.mkdir(expected)
    run_helper(args.helper, "variants", windows_path(expected))
    fill_clipboard(args.helper, picture)
    run_saver_in(folder, args.helper)
    saved = os.path.join(folder, "shot.bmp")
    if not os.path.isfile(saved):
        raise Failure("clipboard_saver.exe exited 0 but wrote no shot.bmp")
    expect_picture(saved, os.path.join(expected, picture + ".ppm"))
    print(f"  shot.bmp: every pixel of {picture} as put on the clipboard; "
          f"status 0")


def run_saver_in(folder, helper):
    # As in a Command Prompt opened in the unpacked folder.
    try:
        run_helper("clipboard_saver.exe", "shot.bmp", cwd=folder, timeout=60,
                   what="clipboard_saver.exe")
    except Failure as error:
        raise Failure(f"{error}; {box_left_up(helper)}")


def check_built_programs(args):
    for program in sorted(PROGRAM_FILES):
        folder = os.path.splitext(program)[0]
        path = os.path.join(args.build, folder, program)
        print(f"  {program}: "
              f"{check_program_file(args.windres, path, args.version)}")


CASES = {
    "contents": check_contents,
    "demo": check_demo,
    "clipboard-saver": check_clipboard_saver,
}


def main():
    parser = argument_parser(__doc__.splitlines()[0], objdump=True)
    parser.add_argument("--build", required=True,
                        help="the build folder that made the zip")
    parser.add_argument("--windres", required=True,
                        help="the cross resource compiler, to read resources")
    parser.add_argument("case", choices=sorted(CASES) + ["built-programs"])
    args = parser.parse_args()
    try:
        args.version = cpack_setting(args.build, "CPACK_PACKAGE_VERSION")
    except (Failure, OSError) as error:
        print(f"FAIL {args.case}: {error}")
        return 1
    if args.case == "built-programs":
        return run_cases([(args.case, lambda: check_built_programs(args))])
    if not require_wine_session():
        return 1

    work = tempfile.mkdtemp(prefix=f"package-{args.case}-")

    def case():
        zip_path, name = package_zip(args.build)
        print(f"  {os.path.basename(zip_path)} unpacked into {work}")
        unpacked = os.path.join(work, "unpacked")
        os.mkdir(unpacked)
        folder = unpack(zip_path, unpacked)
        CASES[args.case](args, folder, name, work)

    status = run_cases([(args.case, case)])
    if status == 0:
        shutil.rmtree(work, ignore_errors=True)
    else:
        print(f"  (the unpacked folder and screenshots are kept in {work})")
    return status


if __name__ == "__main__":
    sys.exit(main())
