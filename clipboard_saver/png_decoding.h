// Turns the clipboard's "PNG" form into a DibBlock, through the system's
// imaging component.
#pragma once

#include <windows.h>

#include "save_clipboard.h"

// The most bytes a decoded picture may take at 32 bits per pixel (512 MiB):
// larger ones are refused rather than tried, since the saver is a 32-bit
// program and also holds the PNG itself.
constexpr ULONGLONG kMaxDecodedPixelBytes = 512ull << 20;

// Decodes the PNG held in `png` (a block the caller keeps) into a new
// DibBlock with a 40-byte info header, stored in `*dib`: bottom-up 24-bit
// rows padded to 32-bit words when every pixel is opaque, else 32-bit BI_RGB
// pixels (blue, green, red, alpha) that keep their alpha unmultiplied.
// Samples of 16 bits are rounded to the nearest of 8 bits.
PngDecoding DecodePngBlock(HGLOBAL png, HGLOBAL* dib);
