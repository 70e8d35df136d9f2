// Narrows a DIB with one of the longer info headers (52, 56, 108 or 124
// bytes) to a 40-byte info header: the header every reader of bitmap files
// opens, and the only one the bitmap file writer writes.
#pragma once

#include <windows.h>

#include "dib.h"

// Whether a bitmap the check accepted, measured in `extent`, is written only
// once narrowed: its header is an info header longer than 40 bytes.
bool NeedsNarrowing(const DibExtent& extent);

// A new movable block with the picture of `dib` behind a 40-byte info header,
// the same bitmap a 40-byte copy of the picture would be. The header's fields
// carry over; its colour-space, gamma and profile fields are dropped. The
// colour table and the pixels are copied byte for byte, the masks of a
// bit-field bitmap following the header. A bit-field bitmap whose alpha mask
// gives some pixels an alpha other than opaque becomes a 32-bit BI_RGB bitmap
// instead, with its colours and its straight alpha widened to 8 bits each
// (blue, green, red, alpha), rows in the same order: a 40-byte header has no
// room for an alpha mask. An alpha of 0 in every pixel is no alpha: programs
// leave that byte at 0 when they draw with GDI.
//
// `dib` is left as it was. Null when `dib` is null, cannot be locked, is
// refused by the check or does not need narrowing, or when no memory can be
// had for the new block.
HGLOBAL NarrowToInfoHeader(HGLOBAL dib);
