#!/usr/bin/env bash
# Saves the picture on the Linux clipboard (of the current DISPLAY) to PATH as
# a .bmp file, through clipboard_saver.exe under Wine with the project's
# prefix. Installs what is missing and builds the two programs it runs first.
#
# No box is left waiting: windows_helper.exe runs the saver and answers each
# box it shows; the box's words are printed on stderr, with the Linux path in
# place of Wine's Z:\ name. The exit status is the saver's:
#   0 saved; 1 the file could not be opened; 2 the clipboard could not be
#   opened; 3 no picture on the clipboard; 4 the picture's format was refused;
#   5 writing the file failed (it is left empty);
#   64 a bad command line or no DISPLAY; 70 the saver could not be run or did
#   not end; 128 + N stopped by signal N.
#
# Usage: scripts/save_clipboard.sh PATH
# Copy a picture first, e.g.:  xclip -selection clipboard -t image/png -i pic.png
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/folders.sh" # root, build
source "$root/wine/step_control.sh" # say, steps, windows_path, ending a run
source "$root/tools/windows_helper/reports.sh" # helper_reports
say_name=save_clipboard
say_stream=2

if [ "$#" -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 PATH   (saves the clipboard's picture to PATH as a .bmp file)" >&2
  exit 64
fi
if [ -z "${DISPLAY:-}" ]; then
  say "DISPLAY is not set; the clipboard to save is an X display's"
  exit 64
fi

bash "$root/scripts/setup.sh"
saver=$build/clipboard_saver/clipboard_saver.exe
helper=$build/tools/windows_helper.exe
targets=(clipboard_saver windows_helper)
if [ ! -f "$build/build.ninja" ] ||
   ! ninja -C "$build" -n "${targets[@]}" 2>/dev/null | grep -q "no work to do"; then
  say "building clipboard_saver.exe and windows_helper.exe into $build" \
    "(the first time takes a minute or two)"
  build_log=$(mktemp)
  if ! bash "$root/scripts/build.sh" "$build" "${targets[@]}" >"$build_log" 2>&1; then
    cat "$build_log" >&2
    rm -f "$build_log"
    say "the build failed"
    exit 70
  fi
  rm -f "$build_log"
fi

linux_path=$(realpath -m -- "$1")
windows_name=$(windows_path "$linux_path")

mark_run save_clipboard
work=$(mktemp -d)
# A signal ends the step under way with SIGTERM; the saver is not started
# once a signal has come.
catch_stop_signals TERM

# The saver's command line is its name, a blank and the path: the saver takes
# everything after the blank as the path, blanks included.
printf ' %s' "$windows_name" >"$work/tail"
status=0
# Wine's first start in a new prefix takes about 15 s: a step, so that a
# signal stops it too.
prepare_prefix_step run_step 5 || status=$?
[ -n "$stopped_by" ] || [ "$status" -eq 0 ] || exit "$status"
# Each step is waited for as long as it takes, after a signal too.
run_step '' timeout 120 wine "$(windows_path "$helper")" run-saver \
  --saver "$(windows_path "$saver")" --tail "$(windows_path "$work/tail")" \
  --timeout-ms 90000 >"$work/reports" 2>"$work/wine_errors" || status=$?
end_marked_processes 5

if [ -n "$stopped_by" ]; then
  rm -rf -- "$work"
  say "stopped by SIG$stopped_by"
  exit "$(stop_status)"
fi

values() { helper_reports "$work/reports" "$1"; }

while IFS= read -r text; do
  say "the saver's box said: ${text//"$windows_name"/"$linux_path"}"
done < <(values text)
saver_status=$(values exit | tail -n 1)
if [ -z "$saver_status" ]; then
  error=$(values error | tail -n 1)
  say "the saver could not be run or did not end:" \
    "${error:-windows_helper.exe ended with status $status}"
  tail -n 5 "$work/wine_errors" >&2
  rm -rf -- "$work"
  exit 70
fi
rm -rf -- "$work"

case "$saver_status" in
  0) say "saved $linux_path" ;;
  1) say "$linux_path could not be opened for writing" ;;
  2) say "another program holds the clipboard" ;;
  3) say "there is no picture on the clipboard (copy one as image/png or image/bmp)" ;;
  4) say "the clipboard's picture is in a format that is not saved" ;;
  5) say "writing $linux_path failed (disk full?); it was left empty" ;;
esac
exit "$saver_status"
