// Bitmap files: a packed 14-byte file header ("BM", the file size, two
// reserved words, the offset of the pixel bits) followed by the DIB.
#pragma once

#include <windows.h>

#include "framework/file.h"

// Bytes of the file header that comes before the DIB.
constexpr DWORD kBitmapFileHeaderBytes = 14;

// Writes the DIB in `dib` to `file` at its current position: the file header,
// then the DIB's header, colour masks, colour table and image. Only 40-byte
// info headers are written. For a bitmap that is not run-length encoded the
// image size is computed from the rows and stored into the block's
// biSizeImage before writing (the caller's block keeps it). FALSE, with
// nothing written and the block unchanged, for a null handle, a block that
// cannot be locked, another header size, or a bitmap that CheckDib refuses
// (one no reader could open, or one that runs past the end of its block). A
// CFileException from the file passes on to the caller, the block unlocked.
BOOL WriteBitmapFile(HGLOBAL dib, CFile& file);
