#include "bitmap_file_reader.h"

#include "bitmap_file.h"

HGLOBAL ReadBitmapFile(CFile& file) {
  const ULONGLONG fileBytes = file.GetLength();
  BYTE fileHeader[kBitmapFileHeaderBytes];
  if (file.Read(fileHeader, sizeof fileHeader) != sizeof fileHeader) {
    return nullptr;
  }
  if (fileHeader[0] != 'B' || fileHeader[1] != 'M') return nullptr;
  // The rest of the file header (size, reserved words, bits offset) is not
  // consulted: the DIB is taken to begin right after it. A file that does not
  // fit in memory at all is refused before the allocation.
  if (fileBytes < kBitmapFileHeaderBytes || fileBytes > MAXDWORD) {
    return nullptr;
  }

  // The block has the whole file's length, so it ends in 14 zero bytes.
  HGLOBAL dib = GlobalAlloc(GHND, static_cast<SIZE_T>(fileBytes));
  if (!dib) return nullptr;
  void* body = GlobalLock(dib);
  if (!body) {
    GlobalFree(dib);
    return nullptr;
  }
  const UINT bodyBytes =
      static_cast<UINT>(fileBytes - kBitmapFileHeaderBytes);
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
