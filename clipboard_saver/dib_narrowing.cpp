#include "dib_narrowing.h"

#include <array>
#include <cstring>

namespace {

constexpr DWORD kInfoHeaderBytes = sizeof(BITMAPINFOHEADER);
constexpr DWORD kColorMaskBytes = 3 * sizeof(DWORD);

// One channel of a bit-field pixel: its mask, shifted down to its lowest bit.
// A channel of up to 8 bits, as every common layout has, keeps its values
// widened in a table, so that a pixel costs no division.
class Channel {
 public:
  explicit Channel(DWORD mask) : mask_(mask), largest_(mask) {
    while (largest_ != 0 && (largest_ & 1) == 0) {
      largest_ >>= 1;
      ++shift_;
    }
    if (largest_ < widened_.size()) {
      for (DWORD value = 0; value <= largest_; ++value) {
        widened_[value] = Widen(value);
      }
    }
  }

  DWORD Of(DWORD pixel) const { return (pixel & mask_) >> shift_; }
  DWORD Largest() const { return largest_; }

  // The channel widened or narrowed to 8 bits, rounded; 0 without a mask.
  BYTE Byte(DWORD pixel) const {
    const DWORD value = Of(pixel);
    return largest_ < widened_.size() ? widened_[value] : Widen(value);
  }

 private:
  BYTE Widen(DWORD value) const {
    if (largest_ == 0) return 0;
    return static_cast<BYTE>((ULONGLONG{value} * 255 + largest_ / 2) /
                             largest_);
  }

  DWORD mask_;
  DWORD largest_;
  int shift_ = 0;
  std::array<BYTE, 256> widened_ = {};
};

// The stored value of a 16- or 32-bit pixel, little-endian. Copies of a
// fixed size compile to a plain load, where one of `pixelBytes` would be a
// call for every pixel.
DWORD StoredValue(const BYTE* at, DWORD pixelBytes) {
  if (pixelBytes == sizeof(DWORD)) {
    DWORD value;
    std::memcpy(&value, at, sizeof value);
    return value;
  }
  WORD value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The stored value of each pixel of a 16- or 32-bit image, row by row as
// stored, left to right: visit(value) for each; stops when it returns false.
template <typename Visit>
void VisitPixels(const BYTE* image, const DibHeaderFields& f, Visit visit) {
  const ULONGLONG rowBytes =
      DibRowBytes(static_cast<ULONGLONG>(f.width), f.bitCount);
  const ULONGLONG rows = DibRowCount(f);
  const DWORD pixelBytes = f.bitCount / 8u;
  for (ULONGLONG row = 0; row < rows; ++row) {
    const BYTE* at = image + row * rowBytes;
    for (LONG x = 0; x < f.width; ++x, at += pixelBytes) {
      if (!visit(StoredValue(at, pixelBytes))) return;
    }
  }
}

// Whether the alpha mask makes some pixel other than opaque, and not every
// pixel 0.
bool HasTranslucentPixels(const BYTE* image, const DibHeaderFields& f) {
  const Channel alpha(f.alphaMask);
  bool allOpaque = true;
  bool allZero = true;
  VisitPixels(image, f, [&](DWORD pixel) {
    const DWORD value = alpha.Of(pixel);
    allOpaque = allOpaque && value == alpha.Largest();
    allZero = allZero && value == 0;
    return allOpaque || allZero;
  });
  return !allOpaque && !allZero;
}

// A 40-byte info header with the fields the check read.
BITMAPINFOHEADER InfoHeaderOf(const DibHeaderFields& f) {
  BITMAPINFOHEADER header = {};
  header.biSize = kInfoHeaderBytes;
  header.biWidth = f.width;
  header.biHeight = f.height;
  header.biPlanes = f.planes;
  header.biBitCount = f.bitCount;
  header.biCompression = f.compression;
  header.biSizeImage = f.sizeImage;
  header.biXPelsPerMeter = f.xPelsPerMeter;
  header.biYPelsPerMeter = f.yPelsPerMeter;
  header.biClrUsed = f.colorsUsed;
  header.biClrImportant = f.colorsImportant;
  return header;
}

// A new block of `bytes` with `header` at its start, locked: its first byte,
// or null (with *block null) when no memory could be had.
BYTE* NewLockedDib(SIZE_T bytes, const BITMAPINFOHEADER& header,
                   HGLOBAL* block) {
  *block = GlobalAlloc(GHND, bytes);
  BYTE* first = *block ? static_cast<BYTE*>(GlobalLock(*block)) : nullptr;
  if (!first) {
    if (*block) GlobalFree(*block);
    *block = nullptr;
    return nullptr;
  }
  std::memcpy(first, &header, sizeof header);
  return first;
}

// The same header fields behind 40 bytes, the masks after them; the colour
// table and the image as they are.
HGLOBAL NarrowedCopy(const BYTE* source, const DibExtent& extent) {
  const DibHeaderFields& f = extent.header;
  const DWORD maskBytes = f.compression == BI_BITFIELDS ? kColorMaskBytes : 0;
  const DWORD tableAndImageBytes = extent.colorTableBytes + extent.imageBytes;
  HGLOBAL block;
  BYTE* to = NewLockedDib(kInfoHeaderBytes + maskBytes + tableAndImageBytes,
                          InfoHeaderOf(f), &block);
  if (!to) return nullptr;
  const DWORD masks[] = {f.redMask, f.greenMask, f.blueMask};
  std::memcpy(to + kInfoHeaderBytes, masks, maskBytes);
  std::memcpy(to + kInfoHeaderBytes + maskBytes,
              source + extent.headerBytes + extent.colorMaskBytes,
              tableAndImageBytes);
  GlobalUnlock(block);
  return block;
}

// Every pixel as blue, green, red and alpha bytes, rows in the same order;
// the colour table, which only suggests colours for a display, goes.
HGLOBAL WithStraightAlpha(const BYTE* source, const DibExtent& extent) {
  const DibHeaderFields& f = extent.header;
  // A 16-bit picture takes twice its bytes at 32 bits; one that would come
  // to the check's limit is refused as the check refuses such a bitmap.
  const ULONGLONG imageBytes =
      DibRowBytes(static_cast<ULONGLONG>(f.width), 32) * DibRowCount(f);
  if (imageBytes >= kDibImageBytesLimit) return nullptr;
  BITMAPINFOHEADER header = InfoHeaderOf(f);
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(imageBytes);
  header.biClrUsed = 0;
  header.biClrImportant = 0;
  HGLOBAL block;
  BYTE* to = NewLockedDib(kInfoHeaderBytes + static_cast<SIZE_T>(imageBytes),
                          header, &block);
  if (!to) return nullptr;

  const Channel red(f.redMask), green(f.greenMask), blue(f.blueMask),
      alpha(f.alphaMask);
  BYTE* pixel = to + kInfoHeaderBytes;
  VisitPixels(source + DibImageOffset(extent), f, [&](DWORD value) {
    pixel[0] = blue.Byte(value);
    pixel[1] = green.Byte(value);
    pixel[2] = red.Byte(value);
    pixel[3] = alpha.Byte(value);
    pixel += 4;
    return true;
  });
  GlobalUnlock(block);
  return block;
}

}  // namespace

bool NeedsNarrowing(const DibExtent& extent) {
  return extent.headerBytes > kInfoHeaderBytes;
}

HGLOBAL NarrowToInfoHeader(HGLOBAL dib) {
  DibExtent extent;
  const BYTE* source = LockMeasuredDib(dib, &extent);
  if (!source) return nullptr;
  HGLOBAL narrowed = nullptr;
  if (NeedsNarrowing(extent)) {
    narrowed = extent.header.alphaMask != 0 &&
                       HasTranslucentPixels(source + DibImageOffset(extent),
                                            extent.header)
                   ? WithStraightAlpha(source, extent)
                   : NarrowedCopy(source, extent);
  }
  GlobalUnlock(dib);
  return narrowed;
}
