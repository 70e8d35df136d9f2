#include "dib.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Field offsets from the start of a header (little-endian throughout).
constexpr size_t kSizeField = 0;
constexpr size_t kInfoWidth = 4;
constexpr size_t kInfoHeight = 8;
constexpr size_t kInfoPlanes = 12;
constexpr size_t kInfoBitCount = 14;
constexpr size_t kInfoCompression = 16;
constexpr size_t kInfoSizeImage = 20;
constexpr size_t kInfoXPelsPerMeter = 24;
constexpr size_t kInfoYPelsPerMeter = 28;
constexpr size_t kInfoColorsUsed = 32;
constexpr size_t kInfoColorsImportant = 36;
// The masks, inside a longer header or just after a 40-byte one.
constexpr size_t kRedMask = 40;
constexpr size_t kGreenMask = 44;
constexpr size_t kBlueMask = 48;
constexpr size_t kAlphaMask = 52;
constexpr size_t kCoreWidth = 4;
constexpr size_t kCoreHeight = 6;
constexpr size_t kCorePlanes = 8;
constexpr size_t kCoreBitCount = 10;

constexpr DWORD kInfoHeaderBytes = sizeof(BITMAPINFOHEADER);  // 40
constexpr DWORD kCoreHeaderBytes = sizeof(BITMAPCOREHEADER);  // 12
// The info headers with the colour masks inside, without and with alpha.
constexpr DWORD kColorMaskHeaderBytes = 52;
constexpr DWORD kAlphaMaskHeaderBytes = 56;
constexpr DWORD kColorMaskBytes = 3 * sizeof(DWORD);
// Rows of this many bytes or more are refused: no reader is asked to hold an
// image it could not index with a signed 32-bit offset.
constexpr ULONGLONG kImageBytesLimit = 0x80000000u;

// Headers may sit at any address (a clipboard block, a file image), so their
// fields are copied out rather than read through typed pointers.
WORD ReadWord(const void* header, size_t offset) {
  WORD value;
  std::memcpy(&value, static_cast<const BYTE*>(header) + offset, sizeof value);
  return value;
}

DWORD ReadDword(const void* header, size_t offset) {
  DWORD value;
  std::memcpy(&value, static_cast<const BYTE*>(header) + offset, sizeof value);
  return value;
}

DWORD HeaderBytes(const void* header) { return ReadDword(header, kSizeField); }

// The 52-, 56-, 108- and 124-byte headers begin with the 40-byte header's
// fields.
bool IsInfoHeader(DWORD headerBytes) {
  return headerBytes == kInfoHeaderBytes ||
         headerBytes == kColorMaskHeaderBytes ||
         headerBytes == kAlphaMaskHeaderBytes ||
         headerBytes == sizeof(BITMAPV4HEADER) ||
         headerBytes == sizeof(BITMAPV5HEADER);
}

bool IsRunLengthEncoded(DWORD compression) {
  return compression == BI_RLE8 || compression == BI_RLE4;
}

bool IsKnownHeader(DWORD headerBytes) {
  return headerBytes == kCoreHeaderBytes || IsInfoHeader(headerBytes);
}

bool IsKnownDepth(WORD bitCount, bool infoHeader) {
  switch (bitCount) {
    case 1: case 4: case 8: case 24: return true;
    case 16: case 32: return infoHeader;  // a core header has no such depths
    default: return false;
  }
}

// Each compression a reader decodes is defined for certain depths only.
bool CompressionFitsDepth(DWORD compression, WORD bitCount) {
  switch (compression) {
    case BI_RLE8: return bitCount == 8;
    case BI_RLE4: return bitCount == 4;
    case BI_BITFIELDS: return bitCount == 16 || bitCount == 32;
    default: return true;
  }
}

// The fixed fields of either kind of header (40 bytes of an info header, 12
// of a core header), read once the block is known to hold them; the masks
// are read apart (ReadColorMasks).
DibHeaderFields ReadHeaderFields(const void* header) {
  DibHeaderFields f = {};
  f.headerBytes = HeaderBytes(header);
  if (IsInfoHeader(f.headerBytes)) {
    f.width = static_cast<LONG>(ReadDword(header, kInfoWidth));
    f.height = static_cast<LONG>(ReadDword(header, kInfoHeight));
    f.planes = ReadWord(header, kInfoPlanes);
    f.bitCount = ReadWord(header, kInfoBitCount);
    f.compression = ReadDword(header, kInfoCompression);
    f.sizeImage = ReadDword(header, kInfoSizeImage);
    f.xPelsPerMeter = static_cast<LONG>(ReadDword(header, kInfoXPelsPerMeter));
    f.yPelsPerMeter = static_cast<LONG>(ReadDword(header, kInfoYPelsPerMeter));
    f.colorsUsed = ReadDword(header, kInfoColorsUsed);
    f.colorsImportant = ReadDword(header, kInfoColorsImportant);
  } else {
    f.width = ReadWord(header, kCoreWidth);
    f.height = ReadWord(header, kCoreHeight);
    f.planes = ReadWord(header, kCorePlanes);
    f.bitCount = ReadWord(header, kCoreBitCount);
    f.compression = BI_RGB;
  }
  return f;
}

// The masks of a bit-field bitmap, at the same offsets whether a longer
// header holds them or they follow a 40-byte one; read once the block is
// known to hold them.
void ReadColorMasks(const void* header, DibHeaderFields* f) {
  if (f->compression != BI_BITFIELDS) return;
  f->redMask = ReadDword(header, kRedMask);
  f->greenMask = ReadDword(header, kGreenMask);
  f->blueMask = ReadDword(header, kBlueMask);
  if (f->headerBytes >= kAlphaMaskHeaderBytes) {
    f->alphaMask = ReadDword(header, kAlphaMask);
  }
}

// The header's own rules, every one a bitmap must meet before any reader,
// ours or GDI or another program, is asked to size or decode it.
DibFault HeaderFault(const DibHeaderFields& f) {
  if (f.planes != 1) return DibFault::kPlanes;
  // Only the compressions a reader of a stand-alone bitmap decodes. JPEG and
  // PNG images inside a DIB are for printers, and alpha bit fields carry a
  // fourth mask that no size here counts.
  if (f.compression > BI_BITFIELDS) return DibFault::kCompression;
  if (!IsKnownDepth(f.bitCount, IsInfoHeader(f.headerBytes))) {
    return DibFault::kBitCount;
  }
  if (!CompressionFitsDepth(f.compression, f.bitCount)) {
    return DibFault::kCompressionDepth;
  }
  // A run-length stream is decoded from the bottom row up, and its length is
  // known only from the stored image size.
  if (IsRunLengthEncoded(f.compression)) {
    if (f.height < 0) return DibFault::kRunLengthTopDown;
    if (f.sizeImage == 0) return DibFault::kRunLengthUnsized;
  }
  if (f.width <= 0) return DibFault::kWidth;
  if (f.height == 0) return DibFault::kHeight;
  // More entries than the pixels can index would make the table outgrow
  // 16-bit sizes and the file's table disagree with its pixels.
  const DWORD entryLimit = f.bitCount <= 8 ? 1u << f.bitCount : 256u;
  if (f.colorsUsed > entryLimit) return DibFault::kColorsUsed;
  return DibFault::kSound;
}

// Rows padded to whole 32-bit words, times the absolute height: the size of
// the decoded image, whatever the compression. The width is at most 2^31 - 1
// and the depth at most 32, so 64 bits hold every product.
ULONGLONG DecodedImageBytes(const DibHeaderFields& f) {
  const ULONGLONG rowBytes =
      DibRowBytes(static_cast<ULONGLONG>(f.width), f.bitCount);
  const LONGLONG height = f.height;
  const ULONGLONG rows = static_cast<ULONGLONG>(height < 0 ? -height : height);
  return rowBytes * rows;
}

}  // namespace

ULONGLONG DibRowBytes(ULONGLONG width, WORD bitCount) {
  return (width * bitCount + 31) / 32 * 4;
}

WORD DibColorCount(const void* header) {
  WORD bitCount;
  if (IsInfoHeader(HeaderBytes(header))) {
    const DWORD colorsUsed = ReadDword(header, kInfoColorsUsed);
    if (colorsUsed != 0) return static_cast<WORD>(colorsUsed & 0xFFFF);
    bitCount = ReadWord(header, kInfoBitCount);
  } else {
    bitCount = ReadWord(header, kCoreBitCount);
  }
  switch (bitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

WORD DibColorTableBytes(const void* header) {
  const unsigned entryBytes = IsInfoHeader(HeaderBytes(header))
                                  ? sizeof(RGBQUAD)
                                  : sizeof(RGBTRIPLE);
  return static_cast<WORD>((DibColorCount(header) * entryBytes) & 0xFFFF);
}

DWORD DibColorMaskBytes(const void* header) {
  if (HeaderBytes(header) != kInfoHeaderBytes) return 0;
  return ReadDword(header, kInfoCompression) == BI_BITFIELDS ? kColorMaskBytes
                                                             : 0;
}

const BYTE* DibBitsPointer(const void* header) {
  return static_cast<const BYTE*>(header) + HeaderBytes(header) +
         DibColorMaskBytes(header) + DibColorTableBytes(header);
}

LONG DibPixelWidth(const void* header) {
  return ReadHeaderFields(header).width;
}

LONG DibPixelHeight(const void* header) {
  return ReadHeaderFields(header).height;
}

DibFault CheckDib(const void* header, SIZE_T blockBytes, DibExtent* extent) {
  if (blockBytes < sizeof(DWORD)) return DibFault::kHeaderOutsideBlock;
  const DWORD headerBytes = HeaderBytes(header);
  if (!IsKnownHeader(headerBytes)) return DibFault::kHeaderSize;
  if (blockBytes < headerBytes) return DibFault::kHeaderOutsideBlock;

  DibHeaderFields fields = ReadHeaderFields(header);
  const DibFault fault = HeaderFault(fields);
  if (fault != DibFault::kSound) return fault;
  const ULONGLONG decodedBytes = DecodedImageBytes(fields);
  if (decodedBytes >= kImageBytesLimit) return DibFault::kImageSize;

  const ULONGLONG imageBytes =
      IsRunLengthEncoded(fields.compression) ? fields.sizeImage : decodedBytes;
  const DWORD maskBytes = DibColorMaskBytes(header);
  const WORD tableBytes = DibColorTableBytes(header);
  const ULONGLONG totalBytes =
      ULONGLONG{headerBytes} + maskBytes + tableBytes + imageBytes;
  if (totalBytes > blockBytes) return DibFault::kPastBlock;
  ReadColorMasks(header, &fields);
  extent->headerBytes = headerBytes;
  extent->colorMaskBytes = maskBytes;
  extent->colorTableBytes = tableBytes;
  extent->imageBytes = static_cast<DWORD>(imageBytes);
  extent->totalBytes = static_cast<DWORD>(totalBytes);
  extent->header = fields;
  return DibFault::kSound;
}

BOOL MeasureDib(const void* header, SIZE_T blockBytes, DibExtent* extent) {
  return CheckDib(header, blockBytes, extent) == DibFault::kSound;
}

BYTE* LockMeasuredDib(HGLOBAL dib, DibExtent* extent) {
  if (!dib) return nullptr;
  const SIZE_T blockBytes = GlobalSize(dib);
  BYTE* block = static_cast<BYTE*>(GlobalLock(dib));
  if (!block) return nullptr;
  if (!MeasureDib(block, blockBytes, extent)) {
    GlobalUnlock(dib);
    return nullptr;
  }
  return block;
}

HGLOBAL DuplicateGlobalBlock(HGLOBAL block) {
  if (!block) return nullptr;
  // The whole allocation is copied, however much of it the bitmap uses.
  const SIZE_T bytes = GlobalSize(block);
  HGLOBAL copy = GlobalAlloc(GHND, bytes);
  if (!copy || bytes == 0) return copy;
  void* to = GlobalLock(copy);
  const void* from = GlobalLock(block);
  if (to && from) std::memcpy(to, from, bytes);
  if (to) GlobalUnlock(copy);
  if (from) GlobalUnlock(block);
  if (!to || !from) {
    GlobalFree(copy);
    return nullptr;
  }
  return copy;
}

BOOL MakeDibPalette(HGLOBAL dib, CPalette* palette) {
  if (!palette) return FALSE;
  DibExtent extent;
  const BYTE* header = LockMeasuredDib(dib, &extent);
  if (!header) return FALSE;

  // The table follows the header and any masks; the check has seen it lie
  // inside the block. Bitmaps without a table get no palette.
  const WORD count = DibColorCount(header);
  const BYTE* table = header + extent.headerBytes + extent.colorMaskBytes;
  const SIZE_T entryBytes = IsInfoHeader(extent.headerBytes)
                                ? sizeof(RGBQUAD)
                                : sizeof(RGBTRIPLE);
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
  const LONGLONG height = DibPixelHeight(header);
  const LONGLONG rows = height < 0 ? -height : height;
  const LONGLONG sourceY = rows - source.top - sourceHeight;
  if (!WithinGdiCoordinates(destination) || !WithinGdiCoordinates(source) ||
      sourceY < -kGdiCoordinateLimit || sourceY >= kGdiCoordinateLimit ||
      !GdiPlacesWithoutWrapping(destination.left, destinationWidth, source.left,
                                sourceWidth, DibPixelWidth(header), copied) ||
      !GdiPlacesWithoutWrapping(destination.top, destinationHeight, source.top,
                                sourceHeight, rows, copied)) {
    GlobalUnlock(dib);
    return 0;
  }
  const BYTE* bits = DibBitsPointer(header);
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
