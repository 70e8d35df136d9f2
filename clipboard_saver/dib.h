// Device-independent bitmaps held in movable global memory blocks: a header,
// its colour table, then the pixel bits, contiguous (the clipboard's CF_DIB
// form, and a bitmap file without its 14-byte file header).
//
// A header of 40 bytes, or of 52, 56, 108 or 124 bytes (the later info
// headers, which begin with the same fields), is an info header; any other
// size is taken for a 12-byte core header by the header queries, while the
// check below refuses every other size. A 40-byte header with bit-field
// compression is followed by three 32-bit colour masks before the colour
// table; the longer info headers carry their masks inside, at the same
// offsets (red, green and blue from 40; alpha at 52 from 56 bytes on).
#pragma once

#include <windows.h>

// The fields of a DIB's header as the check read them, from either kind of
// header; those a core header lacks are 0, its compression BI_RGB.
struct DibHeaderFields {
  DWORD headerBytes;  // the header's own size field
  LONG width;
  LONG height;        // negative for a top-down bitmap
  WORD planes;
  WORD bitCount;
  DWORD compression;
  DWORD sizeImage;    // as stored
  LONG xPelsPerMeter;
  LONG yPelsPerMeter;
  DWORD colorsUsed;
  DWORD colorsImportant;
  // The colour masks of a bit-field bitmap, from inside a longer header or
  // from the three words after a 40-byte one; all 0 for other compressions,
  // where they would describe nothing. Only headers of 56 bytes and more
  // hold an alpha mask.
  DWORD redMask;
  DWORD greenMask;
  DWORD blueMask;
  DWORD alphaMask;
};

// Queries on a header's fields.

// Number of colour-table entries: an info header's colours-used field (its
// low 16 bits) when not 0, else 2, 16 or 256 for 1, 4 or 8 bits per pixel,
// and 0 for every other depth.
WORD DibColorCount(const DibHeaderFields& fields);

// Bytes of one colour-table entry: 4 (RGBQUAD) after an info header, 3
// (RGBTRIPLE) after a core header.
DWORD DibColorEntryBytes(const DibHeaderFields& fields);

// Colour-table size in bytes: the entries times their size, modulo 65,536.
WORD DibColorTableBytes(const DibHeaderFields& fields);

// 12 for a 40-byte header with bit-field compression (its three masks), else 0.
DWORD DibColorMaskBytes(const DibHeaderFields& fields);

// Number of rows: the height without its sign.
ULONGLONG DibRowCount(const DibHeaderFields& fields);

// Bytes of one row of pixels, padded to whole 32-bit words. In 64 bits, any
// width up to 2^32 - 1 at any depth up to 32 fits.
ULONGLONG DibRowBytes(ULONGLONG width, WORD bitCount);

// Decoded rows of this many bytes or more are refused: no reader is asked to
// hold an image it could not index with a signed 32-bit offset.
constexpr ULONGLONG kDibImageBytesLimit = 0x80000000u;

// Queries on a locked header. `header` points at the first byte of the DIB;
// they read the header's fixed fields only (12 bytes of a core header, 40 of
// an info header), and check nothing: a caller that has the check's extent
// finds the same answers there.

// The header's fixed fields, its masks left 0.
DibHeaderFields ReadDibHeaderFields(const void* header);

// DibColorCount, DibColorTableBytes and DibColorMaskBytes of its fields.
WORD DibColorCount(const void* header);
WORD DibColorTableBytes(const void* header);
DWORD DibColorMaskBytes(const void* header);

// First byte of the pixel bits: past the header, the masks and the colour
// table.
const BYTE* DibBitsPointer(const void* header);

// Width and height as stored: 32-bit signed in an info header (a top-down
// bitmap has a negative height), 16-bit unsigned in a core header.
LONG DibPixelWidth(const void* header);
LONG DibPixelHeight(const void* header);

// Where the parts of a DIB lie, from its first byte on, and what its header
// says.
struct DibExtent {
  DWORD headerBytes;      // the header's own size field
  DWORD colorMaskBytes;   // DibColorMaskBytes of the header
  DWORD colorTableBytes;  // DibColorTableBytes of the header
  DWORD imageBytes;       // the stored size of an RLE image, else the rows
  DWORD totalBytes;       // the sum: all a reader of the DIB may touch
  DibHeaderFields header;
};

// Offset of the pixel bits from the DIB's first byte: past the header, any
// masks after it and the colour table.
DWORD DibImageOffset(const DibExtent& extent);

// Why a block holds no bitmap that a reader could open, in the order the
// check asks; kSound when it holds one.
enum class DibFault {
  kSound,
  kHeaderOutsideBlock,  // the block ends before its header does
  kHeaderSize,          // a header of other than 12, 40, 52, 56, 108 or 124
                        // bytes
  kPlanes,              // planes other than 1
  kCompression,         // JPEG, PNG, alpha bit fields or an unknown value
  kBitCount,            // not 1, 4, 8, 16, 24 or 32 (a core header: 1, 4, 8, 24)
  kCompressionDepth,    // RLE8 not at 8 bits, RLE4 not at 4, bit fields not
                        // at 16 or 32
  kRunLengthTopDown,    // RLE with a negative height
  kRunLengthUnsized,    // RLE whose stored image size is 0
  kWidth,               // width 0 or below
  kHeight,              // height 0
  kColorsUsed,          // more than 2^depth entries up to 8 bits, more than
                        // 256 above
  kImageSize,           // the decoded rows come to 2 GiB or more
  kPastBlock,           // masks, colour table or image run past the block
};

// The one check of a DIB, asked by the writer and by every helper: looks at
// the `blockBytes` bytes at `header`, reading no field before it knows the
// block holds it, and fills `extent` for a sound bitmap. The image of an
// uncompressed or bit-field bitmap is its rows, each padded to whole 32-bit
// words, times the absolute height; an RLE image is its stored size. The
// extent's header fields are those the check judged by, so that its callers
// need not read the header again.
DibFault CheckDib(const void* header, SIZE_T blockBytes, DibExtent* extent);

// TRUE when CheckDib finds the bitmap sound; `extent` is then filled.
BOOL MeasureDib(const void* header, SIZE_T blockBytes, DibExtent* extent);

// Locks `dib` and measures its bitmap: the block's first byte, left locked
// for the caller to unlock, when the check accepts the bitmap; null, with
// the block unlocked, when it is null, cannot be locked or is refused.
BYTE* LockMeasuredDib(HGLOBAL dib, DibExtent* extent);

// Handle operations. They lock the block only for the call and read nothing
// beyond its allocated size.

// A new movable, zero-filled block holding a copy of all of `block` (its whole
// allocated size); null when `block` is null or no copy can be made.
HGLOBAL DuplicateGlobalBlock(HGLOBAL block);
