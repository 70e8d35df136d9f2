#!/usr/bin/env bash
# Makes the Windows zip from a fresh clone in one command: installs what is
# missing, builds, and runs the `package` target (CPack). Prints the zip's
# path as its last line.
#
# usage: bash scripts/package.sh   (BUILD_DIR chooses the build folder)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/folders.sh" # root, build

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$build"
echo "package: making the zip"
cmake --build "$build" --target package >/dev/null
zip=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
echo "package: $build/$zip.zip ($(du -h -- "$build/$zip.zip" | cut -f1))"
