#include "dib.h"

#include <cstring>

namespace {

// Field offsets from the start of a header (little-endian throughout).
constexpr size_t kSizeField = 0;
constexpr size_t kInfoWidth = 4;
constexpr size_t kInfoHeight = 8;
constexpr size_t kInfoBitCount = 14;
constexpr size_t kInfoCompression = 16;
constexpr size_t kInfoSizeImage = 20;
constexpr size_t kInfoColorsUsed = 32;
constexpr size_t kCoreWidth = 4;
constexpr size_t kCoreHeight = 6;
constexpr size_t kCoreBitCount = 10;

constexpr DWORD kInfoHeaderBytes = sizeof(BITMAPINFOHEADER);  // 40
constexpr DWORD kCoreHeaderBytes = sizeof(BITMAPCOREHEADER);  // 12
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

// The 108- and 124-byte headers begin with the 40-byte header's fields.
bool IsInfoHeader(DWORD headerBytes) {
  return headerBytes == kInfoHeaderBytes ||
         headerBytes == sizeof(BITMAPV4HEADER) ||
         headerBytes == sizeof(BITMAPV5HEADER);
}

bool IsRunLengthEncoded(DWORD compression) {
  return compression == BI_RLE8 || compression == BI_RLE4;
}

// Bytes the fixed fields of this kind of header occupy.
DWORD FixedFieldBytes(DWORD headerBytes) {
  return IsInfoHeader(headerBytes) ? kInfoHeaderBytes : kCoreHeaderBytes;
}

// What GDI itself reads through the header pointer when it paints: the whole
// header, the masks, and a colour table counted by GDI's own rule (the full
// colours-used field, at most 256 entries). Headers, depths and compressions
// that GDI does not paint from memory are refused, so that nothing of the
// block is read by rules other than those checked here.
bool GdiReadsWithin(const void* header, SIZE_T blockBytes) {
  const DWORD headerBytes = HeaderBytes(header);
  ULONGLONG entries;
  ULONGLONG entryBytes;
  if (headerBytes == kCoreHeaderBytes) {
    const WORD bitCount = ReadWord(header, kCoreBitCount);
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24) {
      return false;
    }
    entries = bitCount <= 8 ? 1u << bitCount : 0;
    entryBytes = sizeof(RGBTRIPLE);
  } else if (IsInfoHeader(headerBytes)) {
    const WORD bitCount = ReadWord(header, kInfoBitCount);
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 &&
        bitCount != 24 && bitCount != 32) {
      return false;
    }
    // JPEG and PNG images inside a DIB are for printers only.
    if (ReadDword(header, kInfoCompression) > BI_BITFIELDS) return false;
    const DWORD colorsUsed = ReadDword(header, kInfoColorsUsed);
    if (colorsUsed != 0) {
      entries = colorsUsed < 256 ? colorsUsed : 256;
    } else {
      entries = bitCount <= 8 ? 1u << bitCount : 0;
    }
    entryBytes = sizeof(RGBQUAD);
  } else {
    return false;
  }
  const ULONGLONG reach = ULONGLONG{headerBytes} +
                          DibColorMaskBytes(header) + entries * entryBytes;
  return reach <= blockBytes;
}

}  // namespace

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
  if (IsInfoHeader(HeaderBytes(header))) {
    return static_cast<LONG>(ReadDword(header, kInfoWidth));
  }
  return ReadWord(header, kCoreWidth);
}

LONG DibPixelHeight(const void* header) {
  if (IsInfoHeader(HeaderBytes(header))) {
    return static_cast<LONG>(ReadDword(header, kInfoHeight));
  }
  return ReadWord(header, kCoreHeight);
}

BOOL MeasureDib(const void* header, SIZE_T blockBytes, DibExtent* extent) {
  if (blockBytes < sizeof(DWORD)) return FALSE;
  const DWORD headerBytes = HeaderBytes(header);
  if (blockBytes < FixedFieldBytes(headerBytes)) return FALSE;

  ULONGLONG imageBytes;
  if (IsInfoHeader(headerBytes) &&
      IsRunLengthEncoded(ReadDword(header, kInfoCompression))) {
    imageBytes = ReadDword(header, kInfoSizeImage);
  } else {
    // Rows padded to whole 32-bit words, times the absolute height. The width
    // is taken unsigned, as the row arithmetic always has; 64 bits hold any
    // row, and a row longer than the block ends the sum before the product.
    ULONGLONG width;
    ULONGLONG rows;
    WORD bitCount;
    if (IsInfoHeader(headerBytes)) {
      width = ReadDword(header, kInfoWidth);
      const LONGLONG height = static_cast<LONG>(ReadDword(header, kInfoHeight));
      rows = static_cast<ULONGLONG>(height < 0 ? -height : height);
      bitCount = ReadWord(header, kInfoBitCount);
    } else {
      width = ReadWord(header, kCoreWidth);
      rows = ReadWord(header, kCoreHeight);
      bitCount = ReadWord(header, kCoreBitCount);
    }
    const ULONGLONG rowBytes = (bitCount * width + 31) / 32 * 4;
    if (rows != 0 && rowBytes > blockBytes) return FALSE;
    imageBytes = rowBytes * rows;
  }

  const DWORD maskBytes = DibColorMaskBytes(header);
  const WORD tableBytes = DibColorTableBytes(header);
  const ULONGLONG totalBytes =
      ULONGLONG{headerBytes} + maskBytes + tableBytes + imageBytes;
  if (totalBytes > blockBytes) return FALSE;
  extent->headerBytes = headerBytes;
  extent->colorMaskBytes = maskBytes;
  extent->colorTableBytes = tableBytes;
  extent->imageBytes = static_cast<DWORD>(imageBytes);
  extent->totalBytes = static_cast<DWORD>(totalBytes);
  return TRUE;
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
  if (!dib || !palette) return FALSE;
  const SIZE_T blockBytes = GlobalSize(dib);
  const BYTE* header = static_cast<const BYTE*>(GlobalLock(dib));
  if (!header) return FALSE;

  BOOL attached = FALSE;
  const DWORD headerBytes =
      blockBytes >= sizeof(DWORD) ? HeaderBytes(header) : 0;
  const bool info = IsInfoHeader(headerBytes);
  // An info header's table follows the header (and its masks); a core
  // header's always follows its 12 bytes.
  const ULONGLONG tableOffset =
      info ? ULONGLONG{headerBytes} + DibColorMaskBytes(header)
           : kCoreHeaderBytes;
  const ULONGLONG entryBytes = info ? sizeof(RGBQUAD) : sizeof(RGBTRIPLE);
  const WORD count = blockBytes >= sizeof(DWORD) &&
                             blockBytes >= FixedFieldBytes(headerBytes)
                         ? DibColorCount(header)
                         : 0;

  if (count != 0 && tableOffset + count * entryBytes <= blockBytes) {
    // Room for the version, the count and one entry more than is filled.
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
        const BYTE* colour = header + tableOffset + i * entryBytes;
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

int DrawDibToDevice(HDC dc, const RECT& destination, HGLOBAL dib,
                    const RECT& source, CPalette* palette) {
  if (!dib) return 0;
  const SIZE_T blockBytes = GlobalSize(dib);
  const BYTE* header = static_cast<const BYTE*>(GlobalLock(dib));
  if (!header) return 0;
  DibExtent extent;
  if (!MeasureDib(header, blockBytes, &extent) ||
      !GdiReadsWithin(header, blockBytes)) {
    GlobalUnlock(dib);
    return 0;
  }
  const BYTE* bits = DibBitsPointer(header);
  const BITMAPINFO* info = reinterpret_cast<const BITMAPINFO*>(header);

  HPALETTE previousPalette = nullptr;
  if (palette) previousPalette = SelectPalette(dc, palette->Handle(), TRUE);
  SetStretchBltMode(dc, COLORONCOLOR);

  // Rectangle sizes in 32-bit wrapping arithmetic: rectangles are not
  // validated, and a wrapped size is refused by GDI rather than trapped here.
  auto span = [](LONG low, LONG high) {
    return static_cast<int>(static_cast<DWORD>(high) - static_cast<DWORD>(low));
  };
  const int destinationWidth = span(destination.left, destination.right);
  const int destinationHeight = span(destination.top, destination.bottom);
  const int sourceWidth = span(source.left, source.right);
  const int sourceHeight = span(source.top, source.bottom);

  int result;
  if (destinationWidth == sourceWidth && destinationHeight == sourceHeight) {
    // Source rows count from the bottom edge, for a top-down bitmap too, so
    // both the row and the scan-line count come from the absolute height (a
    // negative one would place the rectangle off the picture and ask for
    // 65,000-odd lines).
    const LONG height = DibPixelHeight(header);
    const DWORD rows = height < 0 ? 0u - static_cast<DWORD>(height)
                                  : static_cast<DWORD>(height);
    const int sourceY = static_cast<int>(rows - static_cast<DWORD>(source.top) -
                                         static_cast<DWORD>(sourceHeight));
    result = SetDIBitsToDevice(
        dc, destination.left, destination.top,
        static_cast<DWORD>(destinationWidth),
        static_cast<DWORD>(destinationHeight), source.left, sourceY, 0,
        rows & 0xFFFF, bits, info, DIB_RGB_COLORS);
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
