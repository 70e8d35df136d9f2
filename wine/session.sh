#!/usr/bin/env bash
# Runs a command (ctest, a benchmark, a recording, ...) inside one Wine
# session: a private Xvfb display (unless TEST_DISPLAY names one), one
# persistent wineserver and a desktop that stays open (start_wineserver), so
# no program started inside pays Wine's start-up again and the clipboard
# outlives the program that filled it. All are stopped afterwards, however the
# command ends: SIGINT, SIGTERM or SIGHUP is passed on to the command, which
# is waited for, and then the session is ended. The command's exit status is
# this script's.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/step_control.sh"

if [ -n "${TEST_DISPLAY:-}" ]; then
  export DISPLAY=$TEST_DISPLAY
else
  start_xvfb
fi
cleanup() {
  stop_wineserver
  stop_xvfb
}
trap cleanup EXIT

catch_stop_signals  # passes the signal that came on to the command

status=0
# After a signal, each step has a minute to end on its own. The prefix is
# made on first use (ensure_wineprefix returns at once when it is ready).
run_step 60 bash -c 'source "$1" && ensure_wineprefix && start_wineserver' _ \
  "$project_root/wine/env.sh" || status=$?
if [ -z "$stopped_by" ]; then
  export WINE_SESSION=1
  run_step 60 "$@" || status=$?
fi
exit "$status"
