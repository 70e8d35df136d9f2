#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test under Wine.
#
# usage: bash scripts/test.sh [--jobs N] [CTEST OPTIONS...]
#   --jobs N   tests run at once (default: the number of processors, or
#              TEST_JOBS when set); twice the processors loads the machine:
#              --jobs $((2 * $(nproc)))
#   Anything else goes to CTest as it is, e.g. -R REGEX to choose tests, or
#   --repeat until-fail:5 to run each test up to five times, stopping at its
#   first failure.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/folders.sh" # root, build

jobs=${TEST_JOBS:-$(nproc)}
ctest_options=()
while [ "$#" -gt 0 ]; do
  case "$1" in
    --jobs)
      [ "$#" -ge 2 ] || { echo "test: --jobs needs a number" >&2; exit 64; }
      jobs=$2
      shift ;;
    --jobs=*) jobs=${1#--jobs=} ;;
    *) ctest_options+=("$1") ;;
  esac
  shift
done
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] ||
  { echo "test: --jobs takes a whole number above 0, not '$jobs'" >&2; exit 64; }

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$build"
echo "test: running the tests under Wine, $jobs at a time"
exec "$root/wine/session.sh" ctest --test-dir "$build" --output-on-failure \
  -j "$jobs" "${ctest_options[@]}"
