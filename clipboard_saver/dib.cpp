#include "dib.h"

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
  return rowBytes * DibRowCount(f);
}

}  // namespace

// The fixed fields of either kind of header (40 bytes of an info header, 12
// of a core header), read once the block is known to hold them; the masks
// are read apart (ReadColorMasks).
DibHeaderFields ReadDibHeaderFields(const void* header) {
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

ULONGLONG DibRowBytes(ULONGLONG width, WORD bitCount) {
  return (width * bitCount + 31) / 32 * 4;
}

WORD DibColorCount(const DibHeaderFields& fields) {
  if (fields.colorsUsed != 0) {
    return static_cast<WORD>(fields.colorsUsed & 0xFFFF);
  }
  switch (fields.bitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

DWORD DibColorEntryBytes(const DibHeaderFields& fields) {
  return IsInfoHeader(fields.headerBytes) ? sizeof(RGBQUAD) : sizeof(RGBTRIPLE);
}

WORD DibColorTableBytes(const DibHeaderFields& fields) {
  return static_cast<WORD>(
      (DibColorCount(fields) * DibColorEntryBytes(fields)) & 0xFFFF);
}

DWORD DibColorMaskBytes(const DibHeaderFields& fields) {
  return fields.headerBytes == kInfoHeaderBytes &&
                 fields.compression == BI_BITFIELDS
             ? kColorMaskBytes
             : 0;
}

ULONGLONG DibRowCount(const DibHeaderFields& fields) {
  const LONGLONG height = fields.height;
  return static_cast<ULONGLONG>(height < 0 ? -height : height);
}

DibFault CheckDib(const void* header, SIZE_T blockBytes, DibExtent* extent) {
  if (blockBytes < sizeof(DWORD)) return DibFault::kHeaderOutsideBlock;
  const DWORD headerBytes = HeaderBytes(header);
  if (!IsKnownHeader(headerBytes)) return DibFault::kHeaderSize;
  if (blockBytes < headerBytes) return DibFault::kHeaderOutsideBlock;

  DibHeaderFields fields = ReadDibHeaderFields(header);
  const DibFault fault = HeaderFault(fields);
  if (fault != DibFault::kSound) return fault;
  const ULONGLONG decodedBytes = DecodedImageBytes(fields);
  if (decodedBytes >= kDibImageBytesLimit) return DibFault::kImageSize;

  const ULONGLONG imageBytes =
      IsRunLengthEncoded(fields.compression) ? fields.sizeImage : decodedBytes;
  const DWORD maskBytes = DibColorMaskBytes(fields);
  const WORD tableBytes = DibColorTableBytes(fields);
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

DWORD DibImageOffset(const DibExtent& extent) {
  return extent.headerBytes + extent.colorMaskBytes + extent.colorTableBytes;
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
