#!/usr/bin/env bash
# Sets up, builds, and runs every benchmark under Wine, one after another in
# one Wine session. Each prints its figures and the ratio to its reference.
# The render benchmark draws the whole reveal six times: several minutes.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/folders.sh" # root, build

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$build"
exec "$root/wine/session.sh" bash -c '
  status=0
  for benchmark in "$0"/benchmarks/*/*.exe; do
    echo
    "$1/wine/run.sh" "$benchmark" || status=1
  done
  echo
  bash "$1/benchmarks/render/render_benchmark.sh" \
    "$0/tools/playback_renderer.exe" || status=1
  exit $status' "$build" "$root"
