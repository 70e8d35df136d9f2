// Reading a bitmap file back into a DIB: the writer's counterpart, for
// programs that open the files it makes. The saver only writes them.
#pragma once

#include <windows.h>

#include "framework/file.h"

// Reads a bitmap file from the current position of `file` into a new movable,
// zero-filled block of the whole file's length: the DIB that follows the file
// header, then 14 zero bytes. Null for a file shorter than the file header,
// one that does not begin with "BM", a failed allocation or a short read. A
// CFileException from the file passes on, the new block freed.
HGLOBAL ReadBitmapFile(CFile& file);
