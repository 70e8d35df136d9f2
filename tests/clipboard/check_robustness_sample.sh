#!/usr/bin/env bash
# Has ImageMagick, a decoder written elsewhere, decode every bitmap of the
# sample that the robustness test wrote through WriteBitmapFile: a file the
# writer accepts must open in another program, at the size its header gives.
# Usage: check_robustness_sample.sh FOLDER (holding manifest.txt: lines
# "file width height")
set -uo pipefail
folder=$1

# Debian's ImageMagick itself, not a wrapper that may stand before it.
convert=/usr/bin/convert
identify=/usr/bin/identify
for tool in "$convert" "$identify"; do
  [ -x "$tool" ] || { echo "missing $tool (Debian package imagemagick)"; exit 1; }
done
manifest=$folder/manifest.txt
if [ ! -s "$manifest" ]; then
  echo "FAIL: no sample in $folder (the robustness test writes it)"
  exit 1
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/robustness_sample.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
passed=0
failed=0
while read -r name width height; do
  bmp="$folder/$name"
  described=$("$identify" -format '%m %w %h' "$bmp" 2>&1)
  if [ "$described" != "BMP3 $width $height" ]; then
    echo "FAIL $name: identify says '$described', expected 'BMP3 $width $height'"
    failed=$((failed + 1))
    continue
  fi
  if ! "$convert" "$bmp" -alpha off -depth 8 "$scratch/decoded.ppm" 2>"$scratch/err"; then
    echo "FAIL $name: convert could not decode it: $(cat "$scratch/err")"
    failed=$((failed + 1))
    continue
  fi
  passed=$((passed + 1))
done <"$manifest"

echo "$passed decoded, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
