#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test under Wine.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$build"
echo "test: running the tests under Wine"
exec "$root/tests/wine_session.sh" ctest --test-dir "$build" --output-on-failure \
  -j "$(nproc)" "$@"
