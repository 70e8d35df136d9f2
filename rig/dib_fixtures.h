// Small packed DIBs built byte by byte, the global blocks that hold them, and
// files to write them to. Shared by the bitmap tests and the program that
// writes bitmap files for the ImageMagick check.
#pragma once

#include <windows.h>
#include <wincodec.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "dib.h"

using Bytes = std::vector<BYTE>;

// An info header of 40 bytes, or of 52, 56, 108 or 124 when `headerBytes`
// says so, with the masks inside the longer ones (the alpha mask from 56
// bytes on); one plane, every other field 0. Any other `headerBytes` is
// stored in the size field of 40 bytes of fields.
struct InfoHeaderFields {
  LONG width;
  LONG height;
  WORD bitCount;
  DWORD compression = BI_RGB;
  DWORD colorsUsed = 0;
  DWORD sizeImage = 0;
  DWORD headerBytes = sizeof(BITMAPINFOHEADER);
  DWORD redMask = 0;
  DWORD greenMask = 0;
  DWORD blueMask = 0;
  DWORD alphaMask = 0;
};
Bytes InfoHeader(const InfoHeaderFields& fields);
Bytes CoreHeader(WORD width, WORD height, WORD bitCount);

// The DIB `dib`, which has a 40-byte info header, behind a longer info header
// of `headerBytes` (52, 56, 108 or 124) with the same fields: the masks of a
// bit-field bitmap move inside it, the rest follows as it is.
Bytes WithLongerHeader(const Bytes& dib, DWORD headerBytes);

// `bytes` followed by `count` bytes of `fill`.
Bytes Padded(Bytes bytes, size_t count, BYTE fill = 0);
Bytes Concat(std::initializer_list<Bytes> parts);
Bytes Dwords(std::initializer_list<DWORD> values);
// `bytes` with the 16-bit field at `offset` set to `value`.
Bytes WithWord(Bytes bytes, size_t offset, WORD value);
// Sets the 32- or 16-bit field at `offset` of `bytes` to `value`.
void PutDword(Bytes& bytes, size_t offset, DWORD value);
void PutWord(Bytes& bytes, size_t offset, WORD value);

// The stored value of the pixel at (x, y), y counted from the top.
using PixelValue = std::function<DWORD(int x, int y)>;
// Rows padded to 32-bit words, bottom row first unless `topDown`; pixels of
// less than a byte packed from the high bits, wider ones little-endian. The
// pixels are asked for row by row from the first stored, left to right.
Bytes PackRows(int width, int height, int bitCount, bool topDown,
               const PixelValue& value);

// Whether a program has the file open and shares it with no one: opening it
// to read, sharing everything, fails with a sharing violation.
bool FileHeldByAnother(const std::string& path);

// The check's verdict by name, for failure messages.
std::ostream& operator<<(std::ostream& out, DibFault fault);

// Blocks that break one rule of the check each, every other part sized as a
// sound bitmap needs, and sound blocks at the edge of each rule.
struct CheckedBlock {
  const char* name;  // what the block is, and the rule it breaks or meets
  Bytes dib;
  DibFault fault;    // what CheckDib finds
};
std::vector<CheckedBlock> CheckedBlocks();

// A movable, zero-filled block holding `bytes`, then `extraBytes` more.
HGLOBAL BlockWith(const Bytes& bytes, SIZE_T extraBytes = 0);
// The whole allocated contents of a block.
Bytes BlockBytes(HGLOBAL block);
// How many locks are held on a block (0 when every lock was undone).
UINT LockCount(HGLOBAL block);

struct Rgb {
  BYTE red, green, blue;
  bool operator==(const Rgb& other) const {
    return red == other.red && green == other.green && blue == other.blue;
  }
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << int(c.red) << ", " << int(c.green) << ", "
             << int(c.blue) << ")";
}

// A picture in one of the layouts a clipboard may hold, with the pixels a
// correct decoder must find in it.
struct BitmapVariant {
  std::string name;
  Bytes dib;           // header, masks, colour table, pixel bits
  int width;
  int height;          // rows of the picture, whatever the stored sign
  std::vector<Rgb> pixels;  // top row first, left to right
  // How far a decoder's colours may stray: 5- and 6-bit channels are widened
  // to 8 bits by rules that differ in the last bits.
  double fuzzPercent;
};
std::vector<BitmapVariant> BitmapVariants();

struct Rgba {
  BYTE red, green, blue, alpha;
};

// A picture as programs put pictures on the clipboard, when that is not one
// 40-byte CF_DIB: the blocks they place, in order, and the picture the saver
// must save of them.
struct ClipboardShape {
  std::string name;
  // Formats and contents; a CF_BITMAP's contents are a DIB from which the
  // device-dependent bitmap is made.
  std::vector<std::pair<UINT, Bytes>> blocks;
  int width;
  int height;
  std::vector<Rgba> pixels;  // top row first; alpha 255 where there is none
  double fuzzPercent;
};
std::vector<ClipboardShape> ClipboardShapes();

// Writes every variant into FOLDER (a Windows path) as NAME.bmp through
// WriteBitmapFile, with NAME.ppm holding the pixels it must decode to and
// manifest.txt listing "name width height fuzz-percent"; and the picture of
// every clipboard shape as NAME.pam (RGBA), listed the same way in
// shapes.txt. 0 when all were written, else 1 (those that failed are named
// on stderr).
int WriteVariantFiles(const std::string& folder);

// A PNG of width x height made by the system's imaging component from
// `pixels` (top row first, `stride` bytes a row, in `format`); empty when it
// could not be made.
Bytes EncodePng(UINT width, UINT height, REFWICPixelFormatGUID format,
                UINT stride, const BYTE* pixels);

// A file path unique to this process in the temporary folder; the file is
// removed when the object goes.
class TemporaryFile {
 public:
  explicit TemporaryFile(const char* tag);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const char* path() const { return path_.c_str(); }
  Bytes Contents() const;
  void Fill(const Bytes& bytes) const;

 private:
  std::string path_;
};
