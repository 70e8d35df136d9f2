#!/usr/bin/env bash
# Sets up, builds, and runs every benchmark under Wine, one after another in
# one Wine session. Each prints its figures and the ratio to its reference.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$build"
exec "$root/wine/session.sh" bash -c '
  status=0
  for benchmark in "$0"/benchmarks/*/*.exe; do
    echo
    "$1/wine/run.sh" "$benchmark" || status=1
  done
  exit $status' "$build" "$root"
