#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test the project:
# the i686 mingw-w64 cross compiler, Wine with its 32-bit half, Xvfb, Mesa's
# i386 OpenGL and GLU (used by Wine's opengl32/glu32), GoogleTest's sources and
# the tools the end-to-end tests drive (ffmpeg among them, for the rendered
# playback's video). Idempotent: silent when all is present.
set -euo pipefail

packages=(
  cmake ninja-build
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  googletest
  wine wine32:i386 libwine:i386
  xvfb xauth x11-utils xdotool openbox
  libgl1:i386 libgl1-mesa-dri:i386 libglx-mesa0:i386 libglu1-mesa:i386
  imagemagick xclip fonts-liberation
  ffmpeg # encodes the rendered playback; its test decodes the video
  python3 # the end-to-end test driver of the demo
)

sudo_if_needed() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

need_i386=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  need_i386=1
fi

missing=()
for p in "${packages[@]}"; do
  # dpkg-query takes the name as apt-get does, with its :i386 where given.
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
  case "$status" in
    ii*) ;;
    *) missing+=("$p") ;;
  esac
done

if [ "$need_i386" -eq 0 ] && [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

if [ "$need_i386" -eq 1 ]; then
  echo "setup: adding the i386 architecture (for Wine's 32-bit half)"
  sudo_if_needed dpkg --add-architecture i386
fi
echo "setup: installing ${missing[*]}"
echo "setup: updating the package lists (this may take a minute)"
sudo_if_needed apt-get update -qq
DEBIAN_FRONTEND=noninteractive sudo_if_needed apt-get install -y -qq \
  --no-install-recommends "${missing[@]}" >/dev/null
echo "setup: done"
