#include "png_decoding.h"

#include <objbase.h>
#include <wincodec.h>
#include <wrl/client.h>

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

bool EveryPixelOpaque(const BYTE* bgra, ULONGLONG pixelCount) {
  for (ULONGLONG i = 0; i < pixelCount; ++i) {
    if (bgra[4 * i + 3] != 0xFF) return false;
  }
  return true;
}

// Turns bottom-up 32-bit rows into bottom-up 24-bit rows padded to 32-bit
// words, in place: a 24-bit row never takes more bytes than a 32-bit row of
// the same width, so writing front to back never overtakes the reading.
void PackTo24Bits(BYTE* bits, UINT width, UINT height) {
  const DWORD wideRow = RowBytes(width, 32);
  const DWORD packedRow = RowBytes(width, 24);
  for (UINT row = 0; row < height; ++row) {
    const BYTE* from = bits + ULONGLONG{wideRow} * row;
    BYTE* to = bits + ULONGLONG{packedRow} * row;
    for (UINT x = 0; x < width; ++x) {
      std::memmove(to + 3 * x, from + 4 * x, 3);
    }
    std::memset(to + 3 * width, 0, packedRow - 3 * width);
  }
}

// Copies the converted picture into a new DibBlock: a 40-byte info header,
// then the rows bottom-up. `*dib` is set only when the result is kDecoded.
PngDecoding CopyIntoDib(IWICBitmapSource* pixels, UINT width, UINT height,
                        HGLOBAL* dib) {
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
    const WICRect line = {0, static_cast<INT>(y), static_cast<INT>(width), 1};
    BYTE* stored = bits + SIZE_T{wideRow} * (height - 1 - y);
    if (FAILED(pixels->CopyPixels(&line, wideRow, wideRow, stored))) {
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
  ComPtr<IWICFormatConverter> converter;
  UINT width = 0;
  UINT height = 0;
  if (FAILED(factory->CreateDecoderFromStream(
          stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
          decoder.GetAddressOf())) ||
      FAILED(decoder->GetContainerFormat(&container)) ||
      container != GUID_ContainerFormatPng ||
      FAILED(decoder->GetFrame(0, frame.GetAddressOf())) ||
      FAILED(factory->CreateFormatConverter(converter.GetAddressOf())) ||
      FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA,
                                   WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom)) ||
      FAILED(converter->GetSize(&width, &height))) {
    return PngDecoding::kUndecodable;
  }
  // A row's bit count must stay below 2^32 too: readers of the saved file
  // that work a row out in 32-bit arithmetic could not open it otherwise.
  if (width == 0 || height == 0 ||
      ULONGLONG{width} * height * 4 > kMaxDecodedPixelBytes ||
      ULONGLONG{width} * 32 + 31 > 0xFFFFFFFFull) {
    return PngDecoding::kUndecodable;
  }
  return CopyIntoDib(converter.Get(), width, height, dib);
}
