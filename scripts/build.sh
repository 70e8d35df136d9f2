#!/usr/bin/env bash
# Configures (once) and builds the cross-compiled programs, tests and
# benchmarks into the given build folder (default: build/); with target names
# after the folder, only those targets (and what they need). CMake options
# (-DNAME=VALUE) before the folder are used when the folder is configured,
# e.g. -DBUILD_TESTING=OFF for the programs, tools and benchmarks alone.
#
# usage: bash scripts/build.sh [-DNAME=VALUE...] [BUILD_DIR [TARGET...]]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/folders.sh" # root
options=()
while [ "$#" -gt 0 ] && [[ "$1" == -D* ]]; do
  options+=("$1")
  shift
done
build=${1:-$root/build}
shift $(($# > 0 ? 1 : 0))

if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "build: configuring $build"
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=Release "${options[@]}" >/dev/null
fi
if [ "$#" -gt 0 ]; then
  echo "build: compiling $*"
  cmake --build "$build" -j "$(nproc)" --target "$@"
else
  echo "build: compiling"
  cmake --build "$build" -j "$(nproc)"
fi
