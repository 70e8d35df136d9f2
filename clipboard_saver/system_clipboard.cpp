/*
 * Adapts the desktop clipboard to ClipboardSource: each PictureFormat maps to a clipboard id,
 * Formats keeps the clipboard's own listing order, Copy hands back a caller-owned duplicate taken
 * while the clipboard is open, and decoding goes to DecodePngBlock.
 */
#include "system_clipboard.h"

#include "dib.h"
#include "png_decoding.h"

namespace {

// The clipboard's number for a format; 0 when it has none.
UINT FormatId(PictureFormat format) {
  switch (format) {
    case PictureFormat::kDib: return CF_DIB;
    case PictureFormat::kDibV5: return CF_DIBV5;
    // Registering a name that is already registered returns the same id, so repeated calls agree;
    // a failed registration gives 0, which Formats and Copy both skip.
    case PictureFormat::kPng: return RegisterClipboardFormatA("PNG");
  }
  return 0;
}

}  // namespace

bool SystemClipboard::Open() { return OpenClipboard(nullptr) != FALSE; }

std::vector<PictureFormat> SystemClipboard::Formats() {
  const UINT png = FormatId(PictureFormat::kPng);
  std::vector<PictureFormat> formats;
  for (UINT listed = EnumClipboardFormats(0); listed != 0;
       listed = EnumClipboardFormats(listed)) {
    if (listed == CF_DIB) formats.push_back(PictureFormat::kDib);
    if (listed == CF_DIBV5) formats.push_back(PictureFormat::kDibV5);
    if (png != 0 && listed == png) formats.push_back(PictureFormat::kPng);
  }
  return formats;
}

HGLOBAL SystemClipboard::Copy(PictureFormat format) {
  const UINT id = FormatId(format);
  HANDLE block = id ? GetClipboardData(id) : nullptr;
  return block ? DuplicateGlobalBlock(block) : nullptr;
}

void SystemClipboard::Close() { CloseClipboard(); }

PngDecoding SystemClipboard::DecodePng(HGLOBAL png, HGLOBAL* dib) {
  return DecodePngBlock(png, dib);
}
