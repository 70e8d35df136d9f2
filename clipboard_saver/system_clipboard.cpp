#include "system_clipboard.h"

#include "dib.h"
#include "png_decoding.h"

bool SystemClipboard::Open() { return OpenClipboard(nullptr) != FALSE; }

ClipboardPicture SystemClipboard::TakePicture() {
  if (HANDLE dib = GetClipboardData(CF_DIB)) {
    return {DuplicateGlobalBlock(dib), false};
  }
  const UINT pngFormat = RegisterClipboardFormatA("PNG");
  HANDLE png = pngFormat ? GetClipboardData(pngFormat) : nullptr;
  if (!png) return {};
  return {DuplicateGlobalBlock(png), true};
}

void SystemClipboard::Close() { CloseClipboard(); }

PngDecoding SystemClipboard::DecodePng(HGLOBAL png, HGLOBAL* dib) {
  return DecodePngBlock(png, dib);
}
