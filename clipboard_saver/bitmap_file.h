// Bitmap files: a packed 14-byte file header ("BM", the file size, two
// reserved words, the offset of the pixel bits) followed by the DIB.
#pragma once

#include <windows.h>

#include "framework/file.h"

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

// Reads a bitmap file from the current position of `file` into a new movable,
// zero-filled block of the whole file's length: the DIB that follows the file
// header, then 14 zero bytes. Null for a file shorter than the file header,
// one that does not begin with "BM", a failed allocation or a short read. A
// CFileException from the file passes on, the new block freed.
HGLOBAL ReadBitmapFile(CFile& file);
