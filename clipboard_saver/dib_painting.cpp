#include "dib_painting.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "dib.h"

BOOL MakeDibPalette(HGLOBAL dib, CPalette* palette) {
  if (!palette) return FALSE;
  DibExtent extent;
  const BYTE* header = LockMeasuredDib(dib, &extent);
  if (!header) return FALSE;

  // The table follows the header and any masks; the check has seen it lie
  // inside the block. Bitmaps without a table get no palette.
  const WORD count = DibColorCount(extent.header);
  const BYTE* table = header + extent.headerBytes + extent.colorMaskBytes;
  const SIZE_T entryBytes = DibColorEntryBytes(extent.header);
  BOOL attached = FALSE;
  if (count != 0) {
    // A LOGPALETTE: the version and the count (4 bytes), then one 4-byte
    // entry per colour; its declared one-entry array adds 4 spare bytes.
    const SIZE_T logPaletteBytes = 8 + 4 * SIZE_T{count};
    HGLOBAL logPaletteBlock = GlobalAlloc(GHND, logPaletteBytes);
    BYTE* logPalette =
        logPaletteBlock ? static_cast<BYTE*>(GlobalLock(logPaletteBlock))
                        : nullptr;
    if (logPalette) {
      const WORD version = 0x300;
      std::memcpy(logPalette, &version, sizeof version);
      std::memcpy(logPalette + 2, &count, sizeof count);
      for (WORD i = 0; i < count; ++i) {
        // RGBQUAD and RGBTRIPLE both begin blue, green, red.
        const BYTE* colour = table + i * entryBytes;
        const PALETTEENTRY entry = {colour[2], colour[1], colour[0], 0};
        std::memcpy(logPalette + 4 + 4 * SIZE_T{i}, &entry, sizeof entry);
      }
      HPALETTE created =
          CreatePalette(reinterpret_cast<const LOGPALETTE*>(logPalette));
      attached = palette->Attach(created);
      GlobalUnlock(logPaletteBlock);
    }
    if (logPaletteBlock) GlobalFree(logPaletteBlock);
  }
  GlobalUnlock(dib);
  return attached;
}

namespace {

// The extent of a rectangle along one axis, right - left or bottom - top,
// when it is above 0 and fits the 32-bit sizes GDI takes; else 0.
int SpanOf(LONG low, LONG high) {
  const LONGLONG span = LONGLONG{high} - low;
  return span > 0 && span <= INT_MAX ? static_cast<int>(span) : 0;
}

bool FitsInt(LONGLONG value) { return value >= INT_MIN && value <= INT_MAX; }

// GDI keeps device coordinates in 27 bits, and its copy of a run-length
// bitmap adds the distances between the two rectangles on both axes, scaled,
// into one 32-bit offset: Wine's wraps and writes outside the device's
// pixels once the rectangles lie about 2^27 apart on each axis. Every edge
// stays within 2^26 of the origin, so no two are that far apart.
constexpr LONGLONG kGdiCoordinateLimit = LONGLONG{1} << 26;

bool WithinGdiCoordinates(const RECT& r) {
  for (const LONG edge : {r.left, r.top, r.right, r.bottom}) {
    if (edge < -kGdiCoordinateLimit || edge >= kGdiCoordinateLimit) return false;
  }
  return true;
}

// GDI places the two rectangles on each other in 32-bit integers, one axis
// at a time. It measures the bitmap's edges from the source origin, or from
// the source's far edge where it counts rows from the bitmap's bottom; a copy
// then moves them by the distance between the origins, and a stretch scales
// them by the destination's extent, adds the destination origin, and maps
// the result back by the source's extent. A painting any of whose steps would
// wrap is refused: GDI would paint, and write, outside its rectangles.
bool GdiPlacesWithoutWrapping(LONGLONG destinationOrigin,
                              LONGLONG destinationExtent,
                              LONGLONG sourceOrigin, LONGLONG sourceExtent,
                              LONGLONG bitmapExtent, bool copied) {
  const LONGLONG farOrigin = bitmapExtent - sourceOrigin - sourceExtent;
  // The farthest any bitmap edge lies from either source origin.
  const LONGLONG reach =
      bitmapExtent + std::max(sourceOrigin < 0 ? -sourceOrigin : sourceOrigin,
                              farOrigin < 0 ? -farOrigin : farOrigin);
  const LONGLONG destinationOffset =
      destinationOrigin < 0 ? -destinationOrigin : destinationOrigin;
  if (!FitsInt(reach)) return false;
  if (copied) {
    return FitsInt(reach + destinationOffset + sourceExtent + destinationExtent);
  }
  // The bounds are widened by a pixel each way against rounding.
  return FitsInt(reach * (destinationExtent + 1) + sourceExtent +
                 destinationOffset + 2);
}

}  // namespace

int DrawDibToDevice(HDC dc, const RECT& destination, HGLOBAL dib,
                    const RECT& source, CPalette* palette) {
  // Empty, inverted and wrapping rectangles reach no GDI call: GDI's own
  // scaling arithmetic is not safe with them.
  const int destinationWidth = SpanOf(destination.left, destination.right);
  const int destinationHeight = SpanOf(destination.top, destination.bottom);
  const int sourceWidth = SpanOf(source.left, source.right);
  const int sourceHeight = SpanOf(source.top, source.bottom);
  if (!destinationWidth || !destinationHeight || !sourceWidth || !sourceHeight) {
    return 0;
  }
  const bool copied =
      destinationWidth == sourceWidth && destinationHeight == sourceHeight;

  DibExtent extent;
  const BYTE* header = LockMeasuredDib(dib, &extent);
  if (!header) return 0;
  // Source rows of a copy count from the bottom edge, for a top-down bitmap
  // too, so both the row and the scan-line count come from the absolute
  // height (a negative one would place the rectangle off the picture and ask
  // for 65,000-odd lines).
  const LONGLONG rows = static_cast<LONGLONG>(DibRowCount(extent.header));
  const LONGLONG sourceY = rows - source.top - sourceHeight;
  if (!WithinGdiCoordinates(destination) || !WithinGdiCoordinates(source) ||
      sourceY < -kGdiCoordinateLimit || sourceY >= kGdiCoordinateLimit ||
      !GdiPlacesWithoutWrapping(destination.left, destinationWidth, source.left,
                                sourceWidth, extent.header.width, copied) ||
      !GdiPlacesWithoutWrapping(destination.top, destinationHeight, source.top,
                                sourceHeight, rows, copied)) {
    GlobalUnlock(dib);
    return 0;
  }
  const BYTE* bits = header + DibImageOffset(extent);
  const BITMAPINFO* info = reinterpret_cast<const BITMAPINFO*>(header);

  HPALETTE previousPalette = nullptr;
  if (palette) previousPalette = SelectPalette(dc, palette->Handle(), TRUE);
  SetStretchBltMode(dc, COLORONCOLOR);

  int result;
  if (copied) {
    result = SetDIBitsToDevice(
        dc, destination.left, destination.top,
        static_cast<DWORD>(destinationWidth),
        static_cast<DWORD>(destinationHeight), source.left,
        static_cast<int>(sourceY), 0, static_cast<UINT>(rows & 0xFFFF), bits,
        info, DIB_RGB_COLORS);
  } else {
    result = StretchDIBits(dc, destination.left, destination.top,
                           destinationWidth, destinationHeight, source.left,
                           source.top, sourceWidth, sourceHeight, bits, info,
                           DIB_RGB_COLORS, SRCCOPY);
  }

  GlobalUnlock(dib);
  if (previousPalette) SelectPalette(dc, previousPalette, TRUE);
  return result;
}
