#!/usr/bin/env bash
# Runs one Windows program under Wine: the CMake emulator of the cross build.
# Uses the project's prefix. Outside a Wine session (tests/wine_session.sh) it
# starts a private Xvfb when no DISPLAY is given, and its own wineserver.
# The program's exit status is this script's.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine_env.sh"

own_session=0
if [ -z "${WINE_SESSION:-}" ]; then
  own_session=1
  [ -z "${DISPLAY:-}" ] && start_xvfb
  ensure_wineprefix
  start_wineserver
fi

wine "$@"
status=$?

if [ "$own_session" -eq 1 ]; then
  stop_wineserver
  stop_xvfb
fi
exit "$status"
