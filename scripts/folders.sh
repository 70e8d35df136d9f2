# The folders the scripts of this folder work in, sourced first by each:
# root, the repository, and build, the build folder (BUILD_DIR, default
# build/ in the repository).
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
