#!/usr/bin/env bash
# Runs a command (ctest, a benchmark, ...) inside one Wine session: a private
# Xvfb display (unless TEST_DISPLAY names one) and one persistent wineserver,
# so no program started inside pays Wine's start-up again. Both are stopped
# afterwards. The command's exit status is this script's.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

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
trap 'exit 130' INT TERM

ensure_wineprefix
start_wineserver
export WINE_SESSION=1
"$@"
