/*
 * Builds bitmap blocks byte by byte together with what they should yield. PackRows, InfoHeader,
 * CoreHeader and the byte helpers assemble headers, colour tables and padded rows. CheckedBlocks
 * pairs malformed and sound blocks with the DibFault each should draw, while BitmapVariants and
 * ClipboardShapes pair pictures, and sets of clipboard formats, with their expected pixels listed
 * top row first. Further helpers move bytes between vectors, global blocks and files, and
 * EncodePng makes PNG bytes through the system's imaging component. WriteVariantFiles writes each
 * variant through WriteBitmapFile as a .bmp beside a .ppm, writes each shape's expected picture as
 * a .pam, and lists what was written.
 */
#include "dib_fixtures.h"

#include <objbase.h>
#include <wrl/client.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "bitmap_file.h"

namespace {

// Each entry is four bytes in blue, green, red, reserved order, so a 256-colour table takes 1024
// bytes, the size the checked blocks below reserve for one.
Bytes ColourTable(const std::vector<Rgb>& colours) {
  Bytes table;
  for (const Rgb& c : colours) {
    table.insert(table.end(), {c.blue, c.green, c.red, 0});
  }
  return table;
}

std::vector<Rgb> Spread(int count, const std::function<Rgb(int)>& colour) {
  std::vector<Rgb> colours;
  for (int i = 0; i < count; ++i) colours.push_back(colour(i));
  return colours;
}

// Pixels come out in row-major order with y = 0 first, the top row, whatever order the rows are
// stored in the bitmap itself; the expected-picture writers emit them in this order.
std::vector<Rgb> Picture(int width, int height,
                         const std::function<Rgb(int x, int y)>& colour) {
  std::vector<Rgb> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) pixels.push_back(colour(x, y));
  }
  return pixels;
}

// Keeps only the low 8 bits, so fixture arithmetic wraps instead of overflowing a byte: Low(300)
// is 44.
BYTE Low(int value) { return static_cast<BYTE>(value & 0xFF); }

// An indexed picture: a palette, the index of each pixel, colours-used 0.
BitmapVariant Indexed(const char* name, int width, int height, int bitCount,
                      const std::vector<Rgb>& palette,
                      const std::function<int(int x, int y)>& index) {
  // Colours-used stays 0, which means a table of 2^bitCount entries, so the palette given must
  // have exactly that many colours for the pixels to start where a reader looks for them.
  const Bytes header = InfoHeader({width, height, static_cast<WORD>(bitCount)});
  // Bottom-up packing to match the positive height written in the header.
  const Bytes bits = PackRows(width, height, bitCount, false, [&](int x, int y) {
    return static_cast<DWORD>(index(x, y));
  });
  return {name, Concat({header, ColourTable(palette), bits}), width, height,
          Picture(width, height,
                  [&](int x, int y) { return palette[index(x, y)]; }),
          0};
}

// Red rises with i, green falls and blue wraps fast: Gradient(7) is red 7, green 248, blue 3,
// since 7 * 37 = 259 keeps 3.
Rgb Gradient(int i) { return {Low(i), Low(255 - i), Low(i * 37)}; }

// A direct-colour picture: the stored value of each pixel is built from its
// expected colour.
BitmapVariant Direct(const char* name, int width, int height,
                     InfoHeaderFields header, const Bytes& masks,
                     const std::function<Rgb(int x, int y)>& colour,
                     const std::function<DWORD(Rgb)>& encode,
                     double fuzzPercent = 0) {
  // Only the sign of the height in `header` is used: a negative one marks a top-down bitmap, and
  // it is replaced by the real height with that sign, as {0, -1, 24} becomes height -2 for two
  // rows.
  header.width = width;
  header.height = header.height < 0 ? -height : height;
  const Bytes bits =
      PackRows(width, height, header.bitCount, header.height < 0,
               [&](int x, int y) { return encode(colour(x, y)); });
  // The header comes first, then the three masks when BI_BITFIELDS follows a 40-byte header (empty
  // otherwise), then the rows.
  return {name, Concat({InfoHeader(header), masks, bits}), width, height,
          Picture(width, height, colour), fuzzPercent};
}

// With red in bits 16 to 23, the little-endian bytes PackRows stores come out blue, green, red
// (and 0 at 32 bits), the layout of 24- and 32-bit BI_RGB pixels and of the masks 0xFF0000,
// 0xFF00, 0xFF.
DWORD Rgb888(Rgb c) {
  return DWORD{c.red} << 16 | DWORD{c.green} << 8 | c.blue;
}

// Each channel varies with position and wraps through Low: pixel (1, 1) is red 47, green 71, blue
// 2 * 3 * 13 = 78.
Rgb Varied(int x, int y) {
  return {Low(x * 40 + 7), Low(y * 60 + 11), Low((x + 1) * (y + 2) * 13)};
}

}  // namespace

// Copies the value's bytes as they lie in memory, little-endian on the machines Windows runs on,
// which is the byte order of bitmap fields; `bytes` must already hold offset + 4 bytes.
void PutDword(Bytes& bytes, size_t offset, DWORD value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

void PutWord(Bytes& bytes, size_t offset, WORD value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

Bytes PackRows(int width, int height, int bitCount, bool topDown,
               const PixelValue& value) {
  // Rows are rounded up to whole 32-bit words: 9 pixels at 1 bit take (9 + 31) / 32 * 4 = 4 bytes,
  // and 3 pixels at 16 bits take 8.
  const size_t rowBytes = (static_cast<size_t>(bitCount) * width + 31) / 32 * 4;
  Bytes bits(rowBytes * height, 0);
  for (int row = 0; row < height; ++row) {
    // Stored row 0 is the bottom picture row unless `topDown`, so a bottom-up bitmap of height 3
    // stores y = 2 first.
    const int y = topDown ? row : height - 1 - row;
    BYTE* line = bits.data() + rowBytes * row;
    for (int x = 0; x < width; ++x) {
      const DWORD v = value(x, y);
      // Sub-byte pixels are packed from the most significant bits: at 4 bits pixel 0 shifts by 4
      // into the high nibble and pixel 1 by 0, and at 1 bit pixel 0 lands in bit 7.
      if (bitCount < 8) {
        const int bit = x * bitCount;
        line[bit / 8] = static_cast<BYTE>(
            line[bit / 8] | v << (8 - bitCount - bit % 8));
      } else {
        // Whole-byte depths are stored low byte first in bitCount / 8 bytes: 2 at 16 bits, 3 at 24
        // and 4 at 32.
        for (int b = 0; b < bitCount / 8; ++b) {
          line[x * bitCount / 8 + b] = static_cast<BYTE>(v >> (8 * b));
        }
      }
    }
  }
  return bits;
}

// Opens with every kind of sharing allowed, so only an open that denies sharing, such as the
// saver's exclusive one, makes this fail with a sharing violation; a missing file fails with
// another error and gives false.
bool FileHeldByAnother(const std::string& path) {
  HANDLE file = CreateFileA(
      path.c_str(), GENERIC_READ,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

namespace {

// 40 bytes of fields plus the red, green and blue masks; the next size adds the alpha mask.
constexpr DWORD kColorMaskHeaderBytes = 52;
constexpr DWORD kAlphaMaskHeaderBytes = 56;

bool IsLongerInfoHeader(DWORD headerBytes) {
  return headerBytes == kColorMaskHeaderBytes ||
         headerBytes == kAlphaMaskHeaderBytes ||
         headerBytes == sizeof(BITMAPV4HEADER) ||
         headerBytes == sizeof(BITMAPV5HEADER);
}

}  // namespace

Bytes InfoHeader(const InfoHeaderFields& f) {
  // The longer info headers get their full length and their masks; a size
  // field of any other value heads just the 40 bytes of fields.
  const bool longer = IsLongerInfoHeader(f.headerBytes);
  // The buffer follows the size field only for the four longer sizes; any other value, such as 48
  // or 0, is still written into a 40-byte header, which is how the checked blocks claim sizes the
  // bytes do not have.
  Bytes bytes(longer ? f.headerBytes : sizeof(BITMAPINFOHEADER), 0);
  PutDword(bytes, 0, f.headerBytes);
  PutDword(bytes, 4, static_cast<DWORD>(f.width));
  PutDword(bytes, 8, static_cast<DWORD>(f.height));
  // Planes is fixed at 1, and bytes 24 to 31 and 36 to 39 stay 0.
  PutWord(bytes, 12, 1);
  PutWord(bytes, 14, f.bitCount);
  PutDword(bytes, 16, f.compression);
  PutDword(bytes, 20, f.sizeImage);
  PutDword(bytes, 32, f.colorsUsed);
  if (longer) {
    PutDword(bytes, 40, f.redMask);
    PutDword(bytes, 44, f.greenMask);
    PutDword(bytes, 48, f.blueMask);
    // Only the 56-byte header and longer ones carry the alpha mask; fields past it in the 108- and
    // 124-byte headers stay zero.
    if (f.headerBytes >= kAlphaMaskHeaderBytes) PutDword(bytes, 52, f.alphaMask);
  }
  return bytes;
}

// Takes a block with a 40-byte header and moves any BI_BITFIELDS masks that follow it inside a
// longer header, where they sit at offset 40: for the 5-6-5 variant and 108 bytes, 52 bytes are
// copied, the size is set to 108, bytes 52 to 107 are zeroed and the rows follow. `headerBytes`
// must be at least 40 plus the mask bytes, or the resize cuts the masks off.
Bytes WithLongerHeader(const Bytes& dib, DWORD headerBytes) {
  constexpr size_t kInfoBytes = sizeof(BITMAPINFOHEADER);
  DWORD compression;
  std::memcpy(&compression, dib.data() + 16, sizeof compression);
  const size_t maskBytes = compression == BI_BITFIELDS ? 12 : 0;
  Bytes longer(dib.begin(), dib.begin() + kInfoBytes + maskBytes);
  PutDword(longer, 0, headerBytes);
  longer.resize(headerBytes, 0);
  longer.insert(longer.end(), dib.begin() + kInfoBytes + maskBytes, dib.end());
  return longer;
}

// Twelve bytes: size, 16-bit width and height, planes and bit count, with no compression or
// colours-used field; its colour table has 3-byte entries.
Bytes CoreHeader(WORD width, WORD height, WORD bitCount) {
  Bytes bytes(sizeof(BITMAPCOREHEADER), 0);
  PutDword(bytes, 0, sizeof(BITMAPCOREHEADER));
  PutWord(bytes, 4, width);
  PutWord(bytes, 6, height);
  PutWord(bytes, 8, 1);
  PutWord(bytes, 10, bitCount);
  return bytes;
}

Bytes Padded(Bytes bytes, size_t count, BYTE fill) {
  bytes.insert(bytes.end(), count, fill);
  return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Each value is laid out as 4 little-endian bytes, so the 5-6-5 masks below become 12 bytes
// starting 00 F8 00 00.
Bytes Dwords(std::initializer_list<DWORD> values) {
  Bytes bytes(values.size() * sizeof(DWORD));
  size_t offset = 0;
  for (DWORD v : values) {
    PutDword(bytes, offset, v);
    offset += sizeof v;
  }
  return bytes;
}

// Taking `bytes` by value leaves the caller's block untouched, so one sound block can yield
// several blocks each with one field changed.
Bytes WithWord(Bytes bytes, size_t offset, WORD value) {
  PutWord(bytes, offset, value);
  return bytes;
}

// Gives each DibFault a readable name; a value outside the enumerators prints as its number.
std::ostream& operator<<(std::ostream& out, DibFault fault) {
  switch (fault) {
    case DibFault::kSound: return out << "sound";
    case DibFault::kHeaderOutsideBlock: return out << "header outside the block";
    case DibFault::kHeaderSize: return out << "header size";
    case DibFault::kPlanes: return out << "planes";
    case DibFault::kCompression: return out << "compression";
    case DibFault::kBitCount: return out << "bit count";
    case DibFault::kCompressionDepth: return out << "compression for the depth";
    case DibFault::kRunLengthTopDown: return out << "top-down RLE";
    case DibFault::kRunLengthUnsized: return out << "RLE without a stored size";
    case DibFault::kWidth: return out << "width";
    case DibFault::kHeight: return out << "height";
    case DibFault::kColorsUsed: return out << "colours used";
    case DibFault::kImageSize: return out << "image size";
    case DibFault::kPastBlock: return out << "past the block";
  }
  return out << "fault " << static_cast<int>(fault);
}

// Each entry names a block, holds its bytes and the DibFault a check should report for it, grouped
// by rule with the sound cases last at the edge of each rule. The size cases bracket the
// decoded-size limit: RLE4 65536 x 65536 decodes to exactly 2^31 bytes and is refused, while RLE8
// 65536 x 32767, 65536 bytes fewer, is sound.
std::vector<CheckedBlock> CheckedBlocks() {
  using F = DibFault;
  // Planes sits at offset 12 in an info header and at 8 in a core header.
  constexpr size_t kPlanesField = 12;
  constexpr size_t kCorePlanesField = 8;
  // A sound 2 x 2 24-bit bitmap: rows of 8 bytes.
  const Bytes rgb = Padded(InfoHeader({2, 2, 24}), 16);
  // Keeps the first `count` bytes, which must not exceed the block's size.
  const auto cut = [](const Bytes& bytes, size_t count) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(count));
  };
  // The header followed by `rest` bytes, sized per case to cover exactly the colour table and rows
  // it needs: an 8-bit 2 x 2 bitmap takes 1024 table bytes and two 4-byte rows, 1024 + 8.
  const auto info = [](InfoHeaderFields fields, size_t rest) {
    return Padded(InfoHeader(fields), rest);
  };
  // Worked sizes behind the names: 0x10014 colours of 4 bytes make 0x40050, whose low 16 bits are
  // 80; 16384 pixels at 32 bits make 65536-byte rows, times 32768 rows is 2^31; 0x40000000 pixels
  // at 32 bits make 2^35 bits, which wraps 32 bits to 0; the stored-size-0 RLE8 block is 40 + 4 +
  // 4 = 48 bytes; and the 32-bit bit-field case missing its masks holds only the 2 rows of 12
  // bytes.
  return {
      // The header itself.
      {"3 bytes: no room for the size field", {40, 0, 0}, F::kHeaderOutsideBlock},
      {"the 4-byte block 28 00 00 00", {0x28, 0, 0, 0}, F::kHeaderOutsideBlock},
      {"info header cut at 39 bytes", cut(rgb, 39), F::kHeaderOutsideBlock},
      {"core header cut at 11 bytes", cut(CoreHeader(2, 2, 24), 11),
       F::kHeaderOutsideBlock},
      {"124-byte header in 100 bytes",
       cut(InfoHeader({2, 2, 24, BI_RGB, 0, 0, 124}), 100), F::kHeaderOutsideBlock},
      {"header size 0", info({2, 2, 24, BI_RGB, 0, 0, 0}, 16), F::kHeaderSize},
      {"52-byte header in 51 bytes",
       cut(InfoHeader({2, 2, 24, BI_RGB, 0, 0, 52}), 51), F::kHeaderOutsideBlock},
      {"header size 48", info({2, 2, 24, BI_RGB, 0, 0, 48}, 16), F::kHeaderSize},
      {"header size 64", info({2, 2, 24, BI_RGB, 0, 0, 64}, 16), F::kHeaderSize},
      {"header size 0xFFFFFFFF", info({2, 2, 24, BI_RGB, 0, 0, 0xFFFFFFFF}, 16),
       F::kHeaderSize},
      {"planes 0", WithWord(rgb, kPlanesField, 0), F::kPlanes},
      {"planes 2", WithWord(rgb, kPlanesField, 2), F::kPlanes},
      {"core header, planes 2",
       WithWord(Padded(CoreHeader(2, 2, 24), 16), kCorePlanesField, 2), F::kPlanes},
      // Compressions no reader of a bitmap file decodes.
      {"JPEG image", info({2, 2, 0, BI_JPEG, 0, 30}, 30), F::kCompression},
      {"JPEG at 24 bits", info({2, 2, 24, BI_JPEG, 0, 16}, 16), F::kCompression},
      {"PNG image", info({2, 2, 0, BI_PNG, 0, 30}, 30), F::kCompression},
      {"alpha bit fields (6) at 32 bits", info({2, 2, 32, 6}, 16 + 16),
       F::kCompression},
      {"compression 7", info({2, 2, 24, 7}, 16), F::kCompression},
      {"compression 0xFFFFFFFF", info({2, 2, 24, 0xFFFFFFFF}, 16), F::kCompression},
      // Depths.
      {"bit count 0, uncompressed", info({2, 2, 0}, 16), F::kBitCount},
      {"bit count 2", info({2, 2, 2}, 16 + 8), F::kBitCount},
      {"bit count 48", info({2, 2, 48}, 32), F::kBitCount},
      {"bit count 65535", info({2, 2, 0xFFFF}, 64), F::kBitCount},
      {"core header at 16 bits", Padded(CoreHeader(2, 2, 16), 8), F::kBitCount},
      {"core header at 32 bits", Padded(CoreHeader(2, 2, 32), 16), F::kBitCount},
      {"RLE8 at 4 bits", info({2, 2, 4, BI_RLE8, 0, 2}, 64 + 2), F::kCompressionDepth},
      {"RLE8 at 24 bits", info({2, 2, 24, BI_RLE8, 0, 2}, 2), F::kCompressionDepth},
      {"RLE4 at 8 bits", info({2, 2, 8, BI_RLE4, 0, 2}, 1024 + 2),
       F::kCompressionDepth},
      {"RLE4 at 1 bit", info({2, 2, 1, BI_RLE4, 0, 2}, 8 + 2), F::kCompressionDepth},
      {"bit fields at 24 bits", info({2, 2, 24, BI_BITFIELDS}, 12 + 16),
       F::kCompressionDepth},
      {"bit fields at 8 bits", info({2, 2, 8, BI_BITFIELDS}, 12 + 1024 + 8),
       F::kCompressionDepth},
      // Run-length streams are decoded bottom-up, as long as their stored size.
      {"RLE8 top-down", info({2, -2, 8, BI_RLE8, 0, 2}, 1024 + 2),
       F::kRunLengthTopDown},
      {"RLE4 top-down", info({2, -2, 4, BI_RLE4, 0, 2}, 64 + 2),
       F::kRunLengthTopDown},
      {"RLE8 with a stored size of 0, in 48 bytes", info({2, 2, 8, BI_RLE8, 1, 0}, 4 + 4),
       F::kRunLengthUnsized},
      // Sizes.
      {"width 0", info({0, 2, 24}, 16), F::kWidth},
      {"width -1", info({-1, 2, 24}, 16), F::kWidth},
      {"width INT_MIN", info({INT_MIN, 2, 24}, 16), F::kWidth},
      {"core header, width 0", Padded(CoreHeader(0, 2, 24), 16), F::kWidth},
      {"height 0", info({2, 0, 24}, 16), F::kHeight},
      {"core header, height 0", Padded(CoreHeader(2, 0, 24), 16), F::kHeight},
      // Colour tables longer than the pixels can index.
      {"1-bit, colours-used 3", info({2, 2, 1, BI_RGB, 3}, 12 + 8), F::kColorsUsed},
      {"4-bit, colours-used 17", info({2, 2, 4, BI_RGB, 17}, 68 + 8), F::kColorsUsed},
      {"8-bit, colours-used 257", info({2, 2, 8, BI_RGB, 257}, 1028 + 8),
       F::kColorsUsed},
      {"8-bit, colours-used 0x10014, whose table size wraps to 80",
       info({2, 2, 8, BI_RGB, 0x10014}, 80 + 8), F::kColorsUsed},
      {"24-bit, colours-used 257", info({2, 2, 24, BI_RGB, 257}, 1028 + 16),
       F::kColorsUsed},
      {"RLE8, colours-used 300", info({2, 2, 8, BI_RLE8, 300, 2}, 1200 + 2),
       F::kColorsUsed},
      {"16-bit bit fields, colours-used 0xFFFFFFFF",
       info({2, 2, 16, BI_BITFIELDS, 0xFFFFFFFF}, 12 + 0xFFFC + 8), F::kColorsUsed},
      // Images too large to decode, whatever the block holds.
      {"32-bit 16384 x 32768: rows of 2 GiB", info({16384, 32768, 32}, 16),
       F::kImageSize},
      {"height INT_MIN", info({1, INT_MIN, 24}, 16), F::kImageSize},
      {"32-bit 0x40000000 x 4: rows that wrap 32 bits", info({0x40000000, 4, 32}, 16),
       F::kImageSize},
      {"RLE8 65536 x 65536, decoding to 4 GiB",
       info({65536, 65536, 8, BI_RLE8, 1, 2}, 4 + 2), F::kImageSize},
      {"RLE4 65536 x 65536, decoding to 2 GiB",
       info({65536, 65536, 4, BI_RLE4, 1, 2}, 4 + 2), F::kImageSize},
      {"core header 65535 x 65535 at 24 bits", Padded(CoreHeader(0xFFFF, 0xFFFF, 24), 16),
       F::kImageSize},
      // Parts that run past the block.
      {"pixels one byte short", cut(rgb, rgb.size() - 1), F::kPastBlock},
      {"bit-field masks missing", info({3, 2, 32, BI_BITFIELDS}, 24), F::kPastBlock},
      {"colour table cut short", info({2, 2, 8}, 1023), F::kPastBlock},
      {"RLE image size past the block", info({4, 4, 8, BI_RLE8, 0, 5000}, 1024 + 100),
       F::kPastBlock},
      {"108-byte header, pixels one byte short", info({2, 2, 24, BI_RGB, 0, 0, 108}, 15),
       F::kPastBlock},
      // Sound, at the edge of each rule.
      {"24-bit 2 x 2", rgb, F::kSound},
      {"1-bit, colours-used 2", info({2, 2, 1, BI_RGB, 2}, 8 + 8), F::kSound},
      {"4-bit, colours-used 16", info({2, 2, 4, BI_RGB, 16}, 64 + 8), F::kSound},
      {"8-bit, colours-used 256", info({2, 2, 8, BI_RGB, 256}, 1024 + 8), F::kSound},
      {"24-bit, colours-used 256", info({2, 2, 24, BI_RGB, 256}, 1024 + 16), F::kSound},
      {"RLE8 bottom-up, stored size 2", info({2, 2, 8, BI_RLE8, 1, 2}, 4 + 2), F::kSound},
      {"RLE4 at 4 bits", info({2, 2, 4, BI_RLE4, 0, 2}, 64 + 2), F::kSound},
      {"16-bit without masks", info({2, 2, 16}, 8), F::kSound},
      {"16-bit bit fields", info({2, 2, 16, BI_BITFIELDS}, 12 + 8), F::kSound},
      {"32-bit bit fields, top-down", info({2, -2, 32, BI_BITFIELDS}, 12 + 16),
       F::kSound},
      {"52-byte header, 32-bit bit fields: the masks inside",
       info({2, 2, 32, BI_BITFIELDS, 0, 0, 52, 0xFF0000, 0xFF00, 0xFF}, 16),
       F::kSound},
      {"56-byte header, 16-bit bit fields with an alpha mask",
       info({2, 2, 16, BI_BITFIELDS, 0, 0, 56, 0x7C00, 0x3E0, 0x1F, 0x8000}, 8),
       F::kSound},
      {"56-byte header, 8-bit", info({2, 2, 8, BI_RGB, 0, 0, 56}, 1024 + 8),
       F::kSound},
      {"108-byte header, 32-bit bit fields",
       info({2, 2, 32, BI_BITFIELDS, 0, 0, 108}, 16), F::kSound},
      {"124-byte header, 8-bit", info({2, 2, 8, BI_RGB, 0, 0, 124}, 1024 + 8),
       F::kSound},
      {"core header, 8-bit", Padded(CoreHeader(2, 2, 8), 768 + 8), F::kSound},
      {"core header, 1-bit", Padded(CoreHeader(2, 2, 1), 6 + 8), F::kSound},
      {"RLE8 65536 x 32767, decoding to just under 2 GiB",
       info({65536, 32767, 8, BI_RLE8, 1, 2}, 4 + 2), F::kSound},
  };
}

HGLOBAL BlockWith(const Bytes& bytes, SIZE_T extraBytes) {
  // GHND allocates movable, zero-filled memory, so any `extraBytes` past the copy read as zero;
  // the caller owns the block and frees it, and a failed allocation returns null.
  HGLOBAL block = GlobalAlloc(GHND, bytes.size() + extraBytes);
  // Nothing is locked when there is nothing to copy.
  if (block && !bytes.empty()) {
    void* at = GlobalLock(block);
    std::memcpy(at, bytes.data(), bytes.size());
    GlobalUnlock(block);
  }
  return block;
}

Bytes BlockBytes(HGLOBAL block) {
  // GlobalSize may report more than was asked for, so callers that know the true length trim the
  // result, as EncodePng does.
  Bytes bytes(GlobalSize(block));
  if (!bytes.empty()) {
    const void* at = GlobalLock(block);
    if (at) {
      std::memcpy(bytes.data(), at, bytes.size());
      GlobalUnlock(block);
    }
  }
  return bytes;
}

// The lock count of a movable block, letting a caller confirm that every GlobalLock was matched by
// an unlock.
UINT LockCount(HGLOBAL block) { return GlobalFlags(block) & GMEM_LOCKCOUNT; }

std::vector<BitmapVariant> BitmapVariants() {
  std::vector<BitmapVariant> variants;

  // Indexed pictures whose rows need padding, with full tables.
  variants.push_back(Indexed("indexed_1bit", 9, 3, 1,
                             {{10, 20, 200}, {250, 240, 5}},
                             [](int x, int y) { return (x * x + y) % 2; }));
  // Width 5 at 4 bits is 20 bits, rounded up to 4-byte rows; (x + 3y) % 16 reaches every one of
  // the 16 entries, and entry 1 is red 16, green 239, blue 53.
  variants.push_back(Indexed("indexed_4bit", 5, 4, 4,
                             Spread(16, [](int i) {
                               return Rgb{Low(i * 16), Low(255 - i * 16),
                                          Low(i * 53)};
                             }),
                             [](int x, int y) { return (x + 3 * y) % 16; }));
  // Width 7 at 8 bits gives 7-byte rows padded to 8; pixel (1, 1) uses entry 41 + 97 = 138.
  variants.push_back(Indexed("indexed_8bit", 7, 3, 8, Spread(256, Gradient),
                             [](int x, int y) { return (x * 41 + y * 97) & 255; }));

  // 5-6-5 bit fields: rows of 6 bytes padded to 8.
  variants.push_back(Direct(
      "bitfields_16bit_565", 3, 2, {0, 0, 16, BI_BITFIELDS},
      Dwords({0xF800, 0x07E0, 0x001F}),
      [](int x, int y) {
        // Channels widened from 5 and 6 bits by repeating their high bits.
        const int r = (x * 11 + y * 7) % 32, g = (x * 19 + y * 37 + 5) % 64,
                  b = (x * 5 + y * 23 + 3) % 32;
        // Repeating the high bits spreads each channel over 0 to 255: red 31 becomes 248 | 7 = 255
        // and 0 stays 0.
        return Rgb{Low(r << 3 | r >> 2), Low(g << 2 | g >> 4), Low(b << 3 | b >> 2)};
      },
      [](Rgb c) {
        // Red's top 5 bits go to bits 11 to 15, green's top 6 to bits 5 to 10 and blue's top 5 to
        // bits 0 to 4; since the widened values repeat their high bits, shifting right recovers
        // exactly the r, g and b chosen above.
        return DWORD(c.red >> 3) << 11 | DWORD(c.green >> 2) << 5 | c.blue >> 3;
      },
      2.0));
  variants.push_back(Direct("bitfields_32bit", 3, 2, {0, 0, 32, BI_BITFIELDS},
                            Dwords({0x00FF0000, 0x0000FF00, 0x000000FF}),
                            Varied, Rgb888));
  // Five pixels of 3 bytes make 15-byte rows padded to 16.
  variants.push_back(Direct("rgb_24bit", 5, 3, {0, 0, 24}, {}, Varied, Rgb888));
  variants.push_back(Direct("rgb_32bit", 4, 2, {0, 0, 32}, {}, Varied, Rgb888));
  variants.push_back(
      Direct("top_down_24bit", 3, 2, {0, -1, 24}, {}, Varied, Rgb888));
  variants.push_back(
      Direct("top_down_32bit", 3, 4, {0, -1, 32}, {}, Varied, Rgb888));

  // Run-length encoded, bottom row first: a run, an absolute stretch, two
  // runs and the end of the bitmap.
  const Bytes rle = {6, 5, 0, 0,                                          //
                     0, 6, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0, 0,      //
                     2, 7, 4, 8, 0, 1};
  // The stream decodes bottom row first: a run of six 5s, end of line; an absolute stretch of six
  // indices (even, so no pad byte), end of line; two 7s and four 8s, end of bitmap. Listed top row
  // first, the expected indices therefore start with the last decoded row.
  const std::vector<int> rleIndices = {7,    7,    8,    8,    8,    8,     //
                                       0x10, 0x20, 0x30, 0x40, 0x50, 0x60,  //
                                       5,    5,    5,    5,    5,    5};
  std::vector<Rgb> rlePixels;
  for (int i : rleIndices) rlePixels.push_back(Gradient(i));
  // The stored image size is the 20 bytes of the stream, and colours-used 0 calls for the full
  // 256-entry table.
  variants.push_back(
      {"rle8",
       Concat({InfoHeader({6, 3, 8, BI_RLE8, 0, static_cast<DWORD>(rle.size())}),
               ColourTable(Spread(256, Gradient)), rle}),
       6, 3, rlePixels, 0});
  return variants;
}

namespace {

// The reference points into `variants` and lives only as long as that vector; a name not found
// ends the process rather than returning a wrong picture.
const BitmapVariant& VariantNamed(const std::vector<BitmapVariant>& variants,
                                  const std::string& name) {
  for (const BitmapVariant& v : variants) {
    if (v.name == name) return v;
  }
  std::abort();  // a fixture names a variant that does not exist
}

// Every pixel gets alpha 0xFF, the expected alpha for pictures with no alpha of their own.
std::vector<Rgba> Opaque(const std::vector<Rgb>& pixels) {
  std::vector<Rgba> opaque;
  for (const Rgb& p : pixels) opaque.push_back({p.red, p.green, p.blue, 0xFF});
  return opaque;
}

// A shape whose picture is a variant's, in a single block of `format`.
ClipboardShape OneBlock(const char* name, UINT format, const Bytes& block,
                        const BitmapVariant& v) {
  // The shape places `block` under the single clipboard format `format` and expects the variant's
  // picture, fully opaque.
  return {name, {{format, block}}, v.width, v.height, Opaque(v.pixels),
          v.fuzzPercent};
}

}  // namespace

// Each shape lists the blocks to place, format by format, with the RGBA picture expected from
// them, top row first.
std::vector<ClipboardShape> ClipboardShapes() {
  // Kept for the whole function, since the variant references below point into it.
  const std::vector<BitmapVariant> variants = BitmapVariants();
  const BitmapVariant& rgb24 = VariantNamed(variants, "rgb_24bit");
  const BitmapVariant& rgb32 = VariantNamed(variants, "rgb_32bit");
  const BitmapVariant& fields565 = VariantNamed(variants, "bitfields_16bit_565");
  const BitmapVariant& indexed8 = VariantNamed(variants, "indexed_8bit");
  std::vector<ClipboardShape> shapes;

  // A device-dependent bitmap, of which the system makes the CF_DIB.
  shapes.push_back(OneBlock("bitmap_only", CF_BITMAP, rgb24.dib, rgb24));
  // CF_DIBV5 alone, 32-bit BI_RGB with the fourth byte 0, as GDI leaves it.
  shapes.push_back(OneBlock("dibv5_rgb_32bit", CF_DIBV5,
                            WithLongerHeader(rgb32.dib, sizeof(BITMAPV5HEADER)),
                            rgb32));

  // CF_DIBV5 alone, 32-bit bit fields with an alpha mask, as programs copy
  // pictures with transparency: alpha from clear to nearly opaque under
  // colours that must survive unmultiplied.
  {
    constexpr int kWidth = 5, kHeight = 3;
    // Alpha steps by 18 across the 15 pixels, from 0 at the top left to 14 * 18 = 252 at the
    // bottom right, so it is never fully opaque.
    const auto alpha = [](int x, int y) { return Low((x + kWidth * y) * 18); };
    std::vector<Rgba> pixels;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const Rgb c = Varied(x, y);
        pixels.push_back({c.red, c.green, c.blue, alpha(x, y)});
      }
    }
    InfoHeaderFields header = {kWidth, kHeight, 32, BI_BITFIELDS};
    // With the masks held inside the 124-byte header, no separate mask block follows it below.
    header.headerBytes = sizeof(BITMAPV5HEADER);
    header.redMask = 0x00FF0000;
    header.greenMask = 0x0000FF00;
    header.blueMask = 0x000000FF;
    header.alphaMask = 0xFF000000;
    // Bottom-up rows for the positive height, alpha in the top byte above an unmultiplied colour;
    // the expected pixels keep that same colour beside their alpha.
    const Bytes bits = PackRows(kWidth, kHeight, 32, false, [&](int x, int y) {
      return DWORD{alpha(x, y)} << 24 | Rgb888(Varied(x, y));
    });
    shapes.push_back({"dibv5_alpha_32bit",
                      {{CF_DIBV5, Concat({InfoHeader(header), bits})}},
                      kWidth, kHeight, pixels, 0});
  }

  // Longer headers placed in a CF_DIB as they are.
  shapes.push_back(OneBlock(
      "dib_108_byte_header_16bit_565", CF_DIB,
      WithLongerHeader(fields565.dib, sizeof(BITMAPV4HEADER)), fields565));
  // The 256-entry table of the 8-bit variant follows the 124-byte header directly.
  shapes.push_back(OneBlock(
      "dib_124_byte_header_8bit", CF_DIB,
      WithLongerHeader(indexed8.dib, sizeof(BITMAPV5HEADER)), indexed8));

  // A CF_DIB no reader of bitmap files opens (a 12-byte core header), with
  // the same picture offered as "PNG" beside it.
  {
    constexpr WORD kWidth = 5, kHeight = 3;
    // A core header's height is unsigned, so the bitmap's rows are stored bottom-up.
    const Bytes rows = PackRows(kWidth, kHeight, 24, false, [](int x, int y) {
      return Rgb888(Varied(x, y));
    });
    // The PNG encoder takes rows top row first, so the same pixels are packed again in that order.
    const Bytes topDown = PackRows(kWidth, kHeight, 24, true, [](int x, int y) {
      return Rgb888(Varied(x, y));
    });
    // 5 pixels of 3 bytes padded to 16 bytes: 48 bytes over 3 rows.
    const UINT stride = static_cast<UINT>(topDown.size() / kHeight);
    // The 24bppBGR format matches the blue, green, red bytes that Rgb888 packs.
    shapes.push_back(
        {"core_header_beside_png",
         {{CF_DIB, Concat({CoreHeader(kWidth, kHeight, 24), rows})},
          {RegisterClipboardFormatA("PNG"),
           EncodePng(kWidth, kHeight, GUID_WICPixelFormat24bppBGR, stride,
                     topDown.data())}},
         kWidth, kHeight, Opaque(Picture(kWidth, kHeight, Varied)), 0});
  }
  return shapes;
}

// Returns no bytes when any step of the encoding fails.
Bytes EncodePng(UINT width, UINT height, REFWICPixelFormatGUID format,
                UINT stride, const BYTE* pixels) {
  using Microsoft::WRL::ComPtr;
  // COM for the call; a thread that has it already keeps it.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  Bytes png;
  {
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    // SetPixelFormat may replace the format with one the encoder prefers; the chain stops unless
    // it kept the one asked for, since the pixels would otherwise be read in a layout they do not
    // have.
    WICPixelFormatGUID accepted = format;
    HGLOBAL block = nullptr;
    STATSTG stat = {};
    // The stream allocates and owns its own block, freed with the stream, so the bytes are copied
    // out before the stream is released at the end of this scope.
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr,
                                   CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(factory.GetAddressOf()))) &&
        SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, stream.GetAddressOf())) &&
        SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr,
                                         encoder.GetAddressOf())) &&
        SUCCEEDED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) &&
        SUCCEEDED(encoder->CreateNewFrame(frame.GetAddressOf(), nullptr)) &&
        SUCCEEDED(frame->Initialize(nullptr)) &&
        SUCCEEDED(frame->SetSize(width, height)) &&
        SUCCEEDED(frame->SetPixelFormat(&accepted)) && accepted == format &&
        SUCCEEDED(frame->WritePixels(height, stride, stride * height,
                                     const_cast<BYTE*>(pixels))) &&
        SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit()) &&
        SUCCEEDED(GetHGlobalFromStream(stream.Get(), &block)) &&
        SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME))) {
      png = BlockBytes(block);
      // The stream's block may be larger than what was written, so the copy is trimmed to the
      // stream's size.
      png.resize(static_cast<size_t>(stat.cbSize.QuadPart));
    }
  }
  // S_FALSE (COM already initialized on this thread) still needs a balancing CoUninitialize; a
  // failure such as a thread in the other apartment mode does not.
  if (SUCCEEDED(com)) CoUninitialize();
  return png;
}

// The tag, process id and a counter that grows with each object keep names apart within one
// process and between processes; the folder GetTempPathA returns ends in a backslash.
TemporaryFile::TemporaryFile(const char* tag) {
  static int counter = 0;
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  path_ = std::string(folder) + "bitmap_" + tag + "_" +
          std::to_string(GetCurrentProcessId()) + "_" +
          std::to_string(++counter) + ".tmp";
}

// Deletes the file; a file that was never created is simply not found.
TemporaryFile::~TemporaryFile() { DeleteFileA(path_.c_str()); }

Bytes TemporaryFile::Contents() const {
  Bytes bytes;
  // Read and write sharing let the file be read while another handle still has it open for
  // writing.
  HANDLE file = CreateFileA(path_.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  // A missing file reads as no bytes, the same as an empty one.
  if (file == INVALID_HANDLE_VALUE) return bytes;
  BYTE chunk[4096];
  DWORD read = 0;
  // Reads until ReadFile fails or returns no bytes at the end of the file.
  while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0) {
    bytes.insert(bytes.end(), chunk, chunk + read);
  }
  CloseHandle(file);
  return bytes;
}

void TemporaryFile::Fill(const Bytes& bytes) const {
  // CREATE_ALWAYS creates the file or empties an existing one, so no bytes leave an empty file.
  HANDLE file = CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  if (!bytes.empty()) {
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
              nullptr);
  }
  CloseHandle(file);
}

namespace {

// A binary PPM: the P6 header with width, height and the maximum 255, then three bytes per pixel,
// top row first as the variant lists them. The fclose result also catches write errors still
// buffered.
bool WriteExpectedPixels(const std::string& path, const BitmapVariant& v) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  std::fprintf(out, "P6\n%d %d\n255\n", v.width, v.height);
  for (const Rgb& p : v.pixels) {
    const BYTE rgb[3] = {p.red, p.green, p.blue};
    std::fwrite(rgb, 1, sizeof rgb, out);
  }
  return std::fclose(out) == 0;
}

// A PAM of four channels, red, green, blue and alpha, with one byte each, in the shape's pixel
// order.
bool WriteExpectedPicture(const std::string& path, const ClipboardShape& s) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  std::fprintf(out,
               "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\n"
               "TUPLTYPE RGB_ALPHA\nENDHDR\n",
               s.width, s.height);
  for (const Rgba& p : s.pixels) {
    const BYTE rgba[4] = {p.red, p.green, p.blue, p.alpha};
    std::fwrite(rgba, 1, sizeof rgba, out);
  }
  return std::fclose(out) == 0;
}

// The .bmp goes through the saver's own WriteBitmapFile; the file is closed and the block freed
// whether or not the write succeeded.
bool WriteBitmap(const std::string& path, const BitmapVariant& v) {
  HGLOBAL dib = BlockWith(v.dib);
  CFile file;
  CFileException error;
  bool written = false;
  // CFileException's osError holds the system error code shown when the file cannot be created.
  if (file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite, &error)) {
    written = WriteBitmapFile(dib, file) == TRUE;
    file.Close();
  } else {
    std::fprintf(stderr, "cannot create %s (error %ld)\n", path.c_str(),
                 error.osError);
  }
  GlobalFree(dib);
  return written;
}

}  // namespace

int WriteVariantFiles(const std::string& folderName) {
  // Names are joined to the folder with a backslash.
  const std::string folder = folderName + "\\";
  FILE* manifest = std::fopen((folder + "manifest.txt").c_str(), "w");
  if (!manifest) {
    std::fprintf(stderr, "cannot create the manifest in %s\n", folderName.c_str());
    return 1;
  }
  int failures = 0;
  for (const BitmapVariant& v : BitmapVariants()) {
    // A variant missing either file is reported and left out of the manifest, so the manifest
    // lists only variants with both files written.
    if (!WriteBitmap(folder + v.name + ".bmp", v) ||
        !WriteExpectedPixels(folder + v.name + ".ppm", v)) {
      std::fprintf(stderr, "%s: not written\n", v.name.c_str());
      ++failures;
      continue;
    }
    // One line per variant: name, width, height and fuzz percent, where %g prints 2.0 as 2 and 0
    // as 0.
    std::fprintf(manifest, "%s %d %d %g\n", v.name.c_str(), v.width, v.height,
                 v.fuzzPercent);
  }
  std::fclose(manifest);

  FILE* shapes = std::fopen((folder + "shapes.txt").c_str(), "w");
  if (!shapes) {
    std::fprintf(stderr, "cannot create shapes.txt in %s\n", folderName.c_str());
    // Variant files already written stay in place; the run still reports failure.
    return 1;
  }
  for (const ClipboardShape& shape : ClipboardShapes()) {
    if (!WriteExpectedPicture(folder + shape.name + ".pam", shape)) {
      std::fprintf(stderr, "%s: not written\n", shape.name.c_str());
      ++failures;
      continue;
    }
    std::fprintf(shapes, "%s %d %d %g\n", shape.name.c_str(), shape.width,
                 shape.height, shape.fuzzPercent);
  }
  std::fclose(shapes);
  // The exit status is 0 only when every file was written, else 1.
  return failures == 0 ? 0 : 1;
}
