#include "png_decoding.h"

#include <objbase.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "dib.h"

using Microsoft::WRL::ComPtr;

namespace {

// COM for this thread, for as long as the object lives. A thread that
// already has COM in another apartment model can still use the imaging
// component, and keeps its COM.
class ComScope {
 public:
  ComScope()
      : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED |
                                            COINIT_DISABLE_OLE1DDE)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  bool usable() const {
    return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE;
  }

 private:
  HRESULT result_;
};

// The sizes that reach here keep a row within 32 bits.
DWORD RowBytes(UINT width, WORD bitCount) {
  return static_cast<DWORD>(DibRowBytes(width, bitCount));
}

// The PNG's chunk checksum (the CRC-32 of zlib), a byte at a time from a
// table.
DWORD ChunkChecksum(const BYTE* bytes, SIZE_T count) {
  static const std::array<DWORD, 256> table = [] {
    std::array<DWORD, 256> entries = {};
    for (DWORD n = 0; n < 256; ++n) {
      DWORD c = n;
      for (int bit = 0; bit < 8; ++bit) {
        c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      }
      entries[n] = c;
    }
    return entries;
  }();
  DWORD crc = 0xFFFFFFFFu;
  for (SIZE_T i = 0; i < count; ++i) {
    crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  }
  return crc ^ 0xFFFFFFFFu;
}

DWORD BigEndianDword(const BYTE* at) {
  return DWORD{at[0]} << 24 | DWORD{at[1]} << 16 | DWORD{at[2]} << 8 | at[3];
}

// Whether the PNG in `png` runs whole from its signature to its end chunk,
// every critical chunk (upper-case first letter: the header, palette, image
// data and end) matching its checksum. A decoder must not take a damaged
// critical chunk, yet not every decoder checks; damaged ancillary chunks are
// left to the decoder, which may pass them over. Bytes after the end chunk
// are the block's slack.
bool PngIntact(const BYTE* png, SIZE_T bytes) {
  static const BYTE kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  constexpr SIZE_T kChunkFrameBytes = 12;  // length, type and checksum
  if (bytes < sizeof kSignature ||
      std::memcmp(png, kSignature, sizeof kSignature) != 0) {
    return false;
  }
  for (SIZE_T at = sizeof kSignature;;) {
    if (bytes - at < kChunkFrameBytes) return false;
    const DWORD length = BigEndianDword(png + at);
    if (length > bytes - at - kChunkFrameBytes) return false;
    const BYTE* type = png + at + 4;
    const bool critical = (type[0] & 0x20) == 0;
    if (critical &&
        ChunkChecksum(type, 4 + SIZE_T{length}) !=
            BigEndianDword(type + 4 + length)) {
      return false;
    }
    if (std::memcmp(type, "IEND", 4) == 0) return true;
    at += kChunkFrameBytes + length;
  }
}

// Where a format of 16-bit samples keeps them: how many a pixel has, and
// which one is red, green, blue and alpha (-1: none, opaque).
struct SampleLayout {
  const WICPixelFormatGUID* format;
  UINT samples;
  int red, green, blue, alpha;
};

// The formats in which the PNG decoder hands out 16-bit samples. The imaging
// component documents its 16-bit integer formats as linear light, so its
// converter may change the gamma when it narrows them to an 8-bit format,
// while a PNG's samples are stored as they are to be shown: these are read
// from the decoder as they are and narrowed here, with no change of gamma.
const SampleLayout kSixteenBitLayouts[] = {
    {&GUID_WICPixelFormat64bppRGBA, 4, 0, 1, 2, 3},
    {&GUID_WICPixelFormat48bppRGB, 3, 0, 1, 2, -1},
    {&GUID_WICPixelFormat16bppGray, 1, 0, 0, 0, -1},
};

// The layout of `format` when it is one of the above; else null.
const SampleLayout* SixteenBitLayout(const WICPixelFormatGUID& format) {
  for (const SampleLayout& layout : kSixteenBitLayouts) {
    if (*layout.format == format) return &layout;
  }
  return nullptr;
}

// A 16-bit sample to 8 bits, rounded to the nearest.
BYTE NarrowSample(UINT16 sample) {
  return static_cast<BYTE>((DWORD{sample} * 255 + 32767) / 65535);
}

// Reads row `y` of `pixels` into `bgra` as 32-bit blue, green, red and alpha:
// as it is when `layout` is null (the pixels are 32bppBGRA), else narrowed
// from 16-bit samples laid out so. These pass through a small buffer, a piece
// of the row at a time, so that the wider samples never take more memory
// than the picture itself.
HRESULT ReadBgraRow(IWICBitmapSource* pixels, const SampleLayout* layout,
                    UINT width, UINT y, BYTE* bgra) {
  const INT row = static_cast<INT>(y);
  if (!layout) {
    const WICRect line = {0, row, static_cast<INT>(width), 1};
    return pixels->CopyPixels(&line, 4 * width, 4 * width, bgra);
  }
  constexpr UINT kPiecePixels = 1024;
  UINT16 samples[4 * kPiecePixels];
  for (UINT x = 0; x < width; x += kPiecePixels) {
    const UINT count = std::min(kPiecePixels, width - x);
    const UINT stride = 2 * layout->samples * count;
    const WICRect piece = {static_cast<INT>(x), row, static_cast<INT>(count),
                           1};
    const HRESULT result = pixels->CopyPixels(
        &piece, stride, stride, reinterpret_cast<BYTE*>(samples));
    if (FAILED(result)) return result;
    for (UINT i = 0; i < count; ++i) {
      const UINT16* pixel = samples + layout->samples * i;
      BYTE* to = bgra + 4 * (x + i);
      to[0] = NarrowSample(pixel[layout->blue]);
      to[1] = NarrowSample(pixel[layout->green]);
      to[2] = NarrowSample(pixel[layout->red]);
      to[3] = layout->alpha < 0 ? 0xFF : NarrowSample(pixel[layout->alpha]);
    }
  }
  return S_OK;
}

bool EveryPixelOpaque(const BYTE* bgra, ULONGLONG pixelCount) {
  for (ULONGLONG i = 0; i < pixelCount; ++i) {
    if (bgra[4 * i + 3] != 0xFF) return false;
  }
  return true;
}

// Turns bottom-up 32-bit rows into bottom-up 24-bit rows padded to 32-bit
// words, in place: a 24-bit row never takes more bytes than a 32-bit row of
// the same width, so writing byte by byte, front to back, never overtakes
// the reading, and no pixel costs a library call.
void PackTo24Bits(BYTE* bits, UINT width, UINT height) {
  const DWORD wideRow = RowBytes(width, 32);
  const DWORD packedRow = RowBytes(width, 24);
  for (UINT row = 0; row < height; ++row) {
    const BYTE* from = bits + ULONGLONG{wideRow} * row;
    BYTE* to = bits + ULONGLONG{packedRow} * row;
    for (UINT x = 0; x < width; ++x, to += 3, from += 4) {
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
    }
    std::memset(to, 0, packedRow - 3 * width);
  }
}

// Copies the converted picture (see ReadBgraRow) into a new DibBlock: a
// 40-byte info header, then the rows bottom-up. `*dib` is set only when the
// result is kDecoded.
PngDecoding CopyIntoDib(IWICBitmapSource* pixels, const SampleLayout* layout,
                        UINT width, UINT height, HGLOBAL* dib) {
  const DWORD wideRow = RowBytes(width, 32);
  const SIZE_T pixelBytes = SIZE_T{wideRow} * height;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT,
                              sizeof(BITMAPINFOHEADER) + pixelBytes);
  if (!block) return PngDecoding::kUnavailable;
  auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
  if (!header) {
    GlobalFree(block);
    return PngDecoding::kUnavailable;
  }
  BYTE* bits = reinterpret_cast<BYTE*>(header + 1);
  for (UINT y = 0; y < height; ++y) {
    BYTE* stored = bits + SIZE_T{wideRow} * (height - 1 - y);
    if (FAILED(ReadBgraRow(pixels, layout, width, y, stored))) {
      GlobalUnlock(block);
      GlobalFree(block);
      return PngDecoding::kUndecodable;
    }
  }
  const bool opaque = EveryPixelOpaque(bits, ULONGLONG{width} * height);
  const WORD bitCount = opaque ? 24 : 32;
  if (opaque) PackTo24Bits(bits, width, height);
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = static_cast<LONG>(width);
  header->biHeight = static_cast<LONG>(height);
  header->biPlanes = 1;
  header->biBitCount = bitCount;
  header->biCompression = BI_RGB;
  header->biSizeImage = RowBytes(width, bitCount) * height;
  const SIZE_T dibBytes = sizeof(BITMAPINFOHEADER) + header->biSizeImage;
  GlobalUnlock(block);
  if (opaque) {
    // Give back the bytes the packing freed; the larger block serves too.
    if (HGLOBAL smaller = GlobalReAlloc(block, dibBytes, 0)) block = smaller;
  }
  *dib = block;
  return PngDecoding::kDecoded;
}

}  // namespace

PngDecoding DecodePngBlock(HGLOBAL png, HGLOBAL* dib) {
  *dib = nullptr;
  ComScope com;
  if (!com.usable()) return PngDecoding::kUnavailable;
  ComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr,
                              CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(factory.GetAddressOf())))) {
    return PngDecoding::kUnavailable;
  }
  const BYTE* bytes = static_cast<const BYTE*>(GlobalLock(png));
  if (!bytes) return PngDecoding::kUnavailable;
  const bool intact = PngIntact(bytes, GlobalSize(png));
  GlobalUnlock(png);
  if (!intact) return PngDecoding::kUndecodable;
  // The block is the saver's own copy of the clipboard's; the stream and
  // the decoder reading it are gone before this returns, and the block stays
  // the caller's.
  ComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(png, FALSE, stream.GetAddressOf()))) {
    return PngDecoding::kUnavailable;
  }

  ComPtr<IWICBitmapDecoder> decoder;
  GUID container = {};
  ComPtr<IWICBitmapFrameDecode> frame;
  WICPixelFormatGUID stored = {};
  if (FAILED(factory->CreateDecoderFromStream(
          stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
          decoder.GetAddressOf())) ||
      FAILED(decoder->GetContainerFormat(&container)) ||
      container != GUID_ContainerFormatPng ||
      FAILED(decoder->GetFrame(0, frame.GetAddressOf())) ||
      FAILED(frame->GetPixelFormat(&stored))) {
    return PngDecoding::kUndecodable;
  }
  // Other formats are converted to 32-bit BGRA by the imaging component.
  const SampleLayout* layout = SixteenBitLayout(stored);
  ComPtr<IWICFormatConverter> converter;
  IWICBitmapSource* pixels = frame.Get();
  UINT width = 0;
  UINT height = 0;
  if (!layout) {
    if (FAILED(factory->CreateFormatConverter(converter.GetAddressOf())) ||
        FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA,
                                     WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom))) {
      return PngDecoding::kUndecodable;
    }
    pixels = converter.Get();
  }
  if (FAILED(pixels->GetSize(&width, &height))) {
    return PngDecoding::kUndecodable;
  }
  // A row's bit count must stay below 2^32 too: readers of the saved file
  // that work a row out in 32-bit arithmetic could not open it otherwise.
  if (width == 0 || height == 0 ||
      ULONGLONG{width} * height * 4 > kMaxDecodedPixelBytes ||
      ULONGLONG{width} * 32 + 31 > 0xFFFFFFFFull) {
    return PngDecoding::kUndecodable;
  }
  return CopyIntoDib(pixels, layout, width, height, dib);
}
