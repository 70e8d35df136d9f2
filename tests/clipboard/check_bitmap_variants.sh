#!/usr/bin/env bash
# Has ImageMagick, a decoder written elsewhere, read every bitmap file that
# WriteBitmapFile makes for the picture variants, and compares the decoded
# pixels with those the fixtures put in.
# Usage: check_bitmap_variants.sh EMULATOR WRITER_EXE
set -uo pipefail
emulator=$1
writer=$2

# Debian's ImageMagick itself, not a wrapper that may stand before it.
convert=/usr/bin/convert
identify=/usr/bin/identify
compare=/usr/bin/compare
for tool in "$convert" "$identify" "$compare"; do
  [ -x "$tool" ] || { echo "missing $tool (Debian package imagemagick)"; exit 1; }
done

# A folder of its own, so parallel runs never share files.
folder=$(mktemp -d "${TMPDIR:-/tmp}/bitmap_variants.XXXXXX")
trap 'rm -rf "$folder"' EXIT
# Wine's drive Z: is the Linux root.
windows_folder="Z:${folder//\//\\}"

if ! "$emulator" "$writer" "$windows_folder"; then
  echo "FAIL: the writer program failed"
  exit 1
fi

passed=0
failed=0
while read -r name width height fuzz; do
  bmp="$folder/$name.bmp"
  # BMP3: a bitmap file with a 40-byte info header.
  described=$("$identify" -format '%m %w %h' "$bmp" 2>&1)
  if [ "$described" != "BMP3 $width $height" ]; then
    echo "FAIL $name: identify says '$described', expected 'BMP3 $width $height'"
    failed=$((failed + 1))
    continue
  fi
  # Colour channels only, 8 bits each (an indexed file would otherwise keep
  # its own depth): whether the fourth byte of a 32-bit pixel reads as
  # alpha is the decoder's business.
  if ! "$convert" "$bmp" -alpha off -depth 8 "$folder/$name.decoded.ppm" 2>"$folder/$name.err"; then
    echo "FAIL $name: convert could not decode it: $(cat "$folder/$name.err")"
    failed=$((failed + 1))
    continue
  fi
  differing=$("$compare" -metric AE -fuzz "$fuzz%" "$folder/$name.decoded.ppm" \
    "$folder/$name.ppm" null: 2>&1)
  if [ "$differing" != "0" ]; then
    echo "FAIL $name: $differing pixels differ from what was put in"
    "$convert" "$folder/$name.decoded.ppm" -compress none ppm:- | head -c 400
    echo
    "$convert" "$folder/$name.ppm" -compress none ppm:- | head -c 400
    echo
    failed=$((failed + 1))
    continue
  fi
  echo "ok $name (${width}x${height})"
  passed=$((passed + 1))
done <"$folder/manifest.txt"

expected=$(wc -l <"$folder/manifest.txt")
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ] && [ "$passed" -eq "$expected" ]
