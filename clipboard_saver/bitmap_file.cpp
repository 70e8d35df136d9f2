#include "bitmap_file.h"

#include <cstddef>
#include <cstring>

#include "dib.h"

namespace {

constexpr DWORD kInfoHeaderBytes = sizeof(BITMAPINFOHEADER);
constexpr WORD kBitmapFileType = 0x4D42;  // "BM"
constexpr size_t kInfoSizeImage = offsetof(BITMAPINFOHEADER, biSizeImage);

void PutWord(BYTE* at, WORD value) {
  at[0] = static_cast<BYTE>(value);
  at[1] = static_cast<BYTE>(value >> 8);
}

void PutDword(BYTE* at, DWORD value) {
  PutWord(at, static_cast<WORD>(value));
  PutWord(at + 2, static_cast<WORD>(value >> 16));
}

}  // namespace

BOOL WriteBitmapFile(HGLOBAL dib, CFile& file) {
  DibExtent extent;
  BYTE* block = LockMeasuredDib(dib, &extent);
  if (!block) return FALSE;
  // Core headers and the longer info headers are never written.
  if (extent.headerBytes != kInfoHeaderBytes) {
    GlobalUnlock(dib);
    return FALSE;
  }

  // The image size goes into the file and into the caller's block as
  // measured: a run-length encoded image keeps its stored size, every other
  // image gets its rows' size.
  std::memcpy(block + kInfoSizeImage, &extent.imageBytes,
              sizeof extent.imageBytes);

  // bfType, bfSize, two reserved words, bfOffBits. The masks of a bit-field
  // bitmap lie between header and colour table, so the pixels begin after
  // them.
  BYTE fileHeader[kBitmapFileHeaderBytes];
  PutWord(fileHeader + 0, kBitmapFileType);
  PutDword(fileHeader + 2, kBitmapFileHeaderBytes + extent.totalBytes);
  PutWord(fileHeader + 6, 0);
  PutWord(fileHeader + 8, 0);
  PutDword(fileHeader + 10, kBitmapFileHeaderBytes + DibImageOffset(extent));

  try {
    file.Write(fileHeader, sizeof fileHeader);
    file.Write(block, extent.totalBytes);
  } catch (...) {
    // Whatever the file raised goes to the caller; the lock does not.
    GlobalUnlock(dib);
    throw;
  }
  GlobalUnlock(dib);
  return TRUE;
}
