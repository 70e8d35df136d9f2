#!/usr/bin/env bash
# Saves the picture on the Linux clipboard (of the current DISPLAY) to PATH as
# a .bmp file, through clipboard_saver.exe under Wine with the project's
# prefix. Installs and builds what is missing first. The exit status is the
# saver's: 0 saved; 1 the file could not be opened; 2 the clipboard could not
# be opened; 3 no bitmap on the clipboard; 4 the bitmap's format was refused;
# 5 writing the file failed.
#
# Usage: scripts/save_clipboard.sh PATH
# Copy a picture first, e.g.:  xclip -selection clipboard -t image/bmp -i pic.bmp
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}

if [ "$#" -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 PATH   (saves the clipboard's picture to PATH as a .bmp file)" >&2
  exit 64
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "save_clipboard: DISPLAY is not set; the clipboard to save is an X display's" >&2
  exit 64
fi

bash "$root/scripts/setup.sh"
saver=$build/clipboard_saver/clipboard_saver.exe
if [ -f "$build/CMakeCache.txt" ]; then
  cmake --build "$build" --target clipboard_saver >/dev/null
else
  bash "$root/scripts/build.sh" "$build" >/dev/null
fi

# The saver takes its whole command-line text as the path; Wine quotes a path
# with blanks, and the saver drops one pair of quotes around the whole path.
source "$root/wine/env.sh"
linux_path=$(realpath -m -- "$1")

set +e
"$root/wine/run.sh" "$saver" "$(windows_path "$linux_path")"
status=$?
set -e
case "$status" in
  0) echo "save_clipboard: saved $linux_path" >&2 ;;
  1) echo "save_clipboard: $linux_path could not be opened for writing" >&2 ;;
  2) echo "save_clipboard: another program holds the clipboard" >&2 ;;
  3) echo "save_clipboard: there is no picture on the clipboard (copy one as image/bmp)" >&2 ;;
  4) echo "save_clipboard: the clipboard's bitmap is in a format that is not saved" >&2 ;;
  5) echo "save_clipboard: writing $linux_path failed (disk full?); it was left empty" >&2 ;;
esac
exit "$status"
