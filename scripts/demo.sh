#!/usr/bin/env bash
# Sets up the machine, builds the programs and runs the demo under Wine, on
# the current display (or a private Xvfb when there is none).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$build"
echo "demo: starting aggregation_demo.exe under Wine"
exec "$root/tests/wine_run.sh" "$build/aggregation_demo/aggregation_demo.exe"
