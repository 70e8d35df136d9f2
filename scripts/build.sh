#!/usr/bin/env bash
# Configures (once) and builds the cross-compiled programs, tests and
# benchmarks into the given build folder (default: build/).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}

if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "build: configuring $build"
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
echo "build: compiling"
cmake --build "$build" -j "$(nproc)"
