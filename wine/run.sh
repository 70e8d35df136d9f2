#!/usr/bin/env bash
# Runs one Windows program under Wine: the CMake emulator of the cross build.
# Uses the project's prefix. Inside a Wine session (wine/session.sh) it
# only runs the program. Outside one it uses the current DISPLAY, or starts a
# private Xvfb when there is none and, after the program, waits for Wine to
# wind down before stopping that display. It never stops a wineserver that
# other programs of the prefix may be using. The program's exit status is this
# script's.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

own_display=0
if [ -z "${WINE_SESSION:-}" ]; then
  if [ -z "${DISPLAY:-}" ]; then
    start_xvfb
    own_display=1
  fi
  ensure_wineprefix
fi

wine "$@"
status=$?

if [ "$own_display" -eq 1 ]; then
  wineserver -w
  stop_xvfb
fi
exit "$status"
