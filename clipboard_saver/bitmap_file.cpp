#include "bitmap_file.h"

#include <cstddef>
#include <cstring>

#include "dib.h"

namespace {

constexpr DWORD kFileHeaderBytes = 14;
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

  // The masks of a bit-field bitmap lie between header and colour table, so
  // the pixels begin after them.
  BYTE fileHeader[kFileHeaderBytes];
  PutWord(fileHeader + 0, kBitmapFileType);
  PutDword(fileHeader + 2, kFileHeaderBytes + extent.totalBytes);  // bfSize
  PutWord(fileHeader + 6, 0);                                      // reserved
  PutWord(fileHeader + 8, 0);                                      // reserved
  PutDword(fileHeader + 10, kFileHeaderBytes + extent.headerBytes +
                                extent.colorMaskBytes +
                                extent.colorTableBytes);  // bfOffBits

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

HGLOBAL ReadBitmapFile(CFile& file) {
  const ULONGLONG fileBytes = file.GetLength();
  BYTE fileHeader[kFileHeaderBytes];
  if (file.Read(fileHeader, sizeof fileHeader) != sizeof fileHeader) {
    return nullptr;
  }
  if (fileHeader[0] != 'B' || fileHeader[1] != 'M') return nullptr;
  // The rest of the file header (size, reserved words, bits offset) is not
  // consulted: the DIB is taken to begin right after it. A file that does not
  // fit in memory at all is refused before the allocation.
  if (fileBytes < kFileHeaderBytes || fileBytes > MAXDWORD) return nullptr;

  // The block has the whole file's length, so it ends in 14 zero bytes.
  HGLOBAL dib = GlobalAlloc(GHND, static_cast<SIZE_T>(fileBytes));
  if (!dib) return nullptr;
  void* body = GlobalLock(dib);
  if (!body) {
    GlobalFree(dib);
    return nullptr;
  }
  const UINT bodyBytes = static_cast<UINT>(fileBytes - kFileHeaderBytes);
  UINT read;
  try {
    read = file.Read(body, bodyBytes);
  } catch (...) {
    GlobalUnlock(dib);
    GlobalFree(dib);
    throw;
  }
  GlobalUnlock(dib);
  if (read != bodyBytes) {
    GlobalFree(dib);
    return nullptr;
  }
  return dib;
}
