/*
 * Builds the bitmap bytes the clipboard tests use: header and colour-table builders, a row packer
 * that follows bitmap row order and padding, and a set of pictures each paired with the colour
 * every pixel should show. Helpers move those bytes in and out of global memory blocks and
 * temporary files. WriteVariantFiles writes each picture through WriteBitmapFile as a .bmp beside
 * a .ppm of its expected colours and lists those written in a manifest.
 */
#include "dib_fixtures.h"

#include <cstdio>
#include <cstring>
#include <functional>

#include "bitmap_file.h"

namespace {

// Stores in the machine's byte order, little-endian on Windows as bitmap fields are; the caller
// keeps offset + 4 within the vector.
void PutDword(Bytes& bytes, size_t offset, DWORD value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

void PutWord(Bytes& bytes, size_t offset, WORD value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

using PixelValue = std::function<DWORD(int x, int y)>;  // y from the top

// Rows padded to 32-bit words, bottom row first unless `topDown`; pixels of
// less than a byte packed from the high bits, wider ones little-endian.
Bytes PackRows(int width, int height, int bitCount, bool topDown,
               const PixelValue& value) {
  // Bits per row rounded up to 32-bit words: 9 one-bit pixels give (9 + 31) / 32 * 4 = 4 bytes,
  // and 3 sixteen-bit pixels give 6 bytes rounded to 8.
  const size_t rowBytes = (static_cast<size_t>(bitCount) * width + 31) / 32 * 4;
  Bytes bits(rowBytes * height, 0);
  for (int row = 0; row < height; ++row) {
    // Bottom-up storage puts the picture's last row first: stored row 0 holds y = height - 1.
    const int y = topDown ? row : height - 1 - row;
    BYTE* line = bits.data() + rowBytes * row;
    for (int x = 0; x < width; ++x) {
      const DWORD v = value(x, y);
      if (bitCount < 8) {
        // At 4 bits, x = 1 is bit 4, landing in byte 0 shifted by 8 - 4 - 4 = 0, the low nibble,
        // while x = 0 fills the high nibble; values must fit in bitCount bits.
        const int bit = x * bitCount;
        line[bit / 8] = static_cast<BYTE>(
            line[bit / 8] | v << (8 - bitCount - bit % 8));
      } else {
        for (int b = 0; b < bitCount / 8; ++b) {
          line[x * bitCount / 8 + b] = static_cast<BYTE>(v >> (8 * b));
        }
      }
    }
  }
  return bits;
}

Bytes ColourTable(const std::vector<Rgb>& colours) {
  Bytes table;
  for (const Rgb& c : colours) {
    // Colour-table entries are stored blue, green, red, then a zero byte.
    table.insert(table.end(), {c.blue, c.green, c.red, 0});
  }
  return table;
}

std::vector<Rgb> Spread(int count, const std::function<Rgb(int)>& colour) {
  std::vector<Rgb> colours;
  for (int i = 0; i < count; ++i) colours.push_back(colour(i));
  return colours;
}

std::vector<Rgb> Picture(int width, int height,
                         const std::function<Rgb(int x, int y)>& colour) {
  std::vector<Rgb> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) pixels.push_back(colour(x, y));
  }
  return pixels;
}

// Keeps the low 8 bits, so the arithmetic patterns below wrap: Low(300) is 44.
BYTE Low(int value) { return static_cast<BYTE>(value & 0xFF); }

// An indexed picture: a palette, the index of each pixel, colours-used 0.
BitmapVariant Indexed(const char* name, int width, int height, int bitCount,
                      const std::vector<Rgb>& palette,
                      const std::function<int(int x, int y)>& index) {
  const Bytes header = InfoHeader({width, height, static_cast<WORD>(bitCount)});
  const Bytes bits = PackRows(width, height, bitCount, false, [&](int x, int y) {
    return static_cast<DWORD>(index(x, y));
  });
  // The expected picture is read top row first while PackRows stored the rows bottom-up;
  // colours-used 0 makes each palette a full table, and the last 0 is the variant's fuzzPercent.
  return {name, Concat({header, ColourTable(palette), bits}), width, height,
          Picture(width, height,
                  [&](int x, int y) { return palette[index(x, y)]; }),
          0};
}

// Gradient(10) is {10, 245, 114}, since 10 * 37 = 370 wraps to 114.
Rgb Gradient(int i) { return {Low(i), Low(255 - i), Low(i * 37)}; }

// A direct-colour picture: the stored value of each pixel is built from its
// expected colour.
BitmapVariant Direct(const char* name, int width, int height,
                     InfoHeaderFields header, const Bytes& masks,
                     const std::function<Rgb(int x, int y)>& colour,
                     const std::function<DWORD(Rgb)>& encode,
                     double fuzzPercent = 0) {
  header.width = width;
  // Only the sign of the given height is used, to choose top-down storage; the size comes from
  // `height`, so {0, -1, 24} with height 2 becomes -2.
  header.height = header.height < 0 ? -height : height;
  const Bytes bits =
      PackRows(width, height, header.bitCount, header.height < 0,
               [&](int x, int y) { return encode(colour(x, y)); });
  return {name, Concat({InfoHeader(header), masks, bits}), width, height,
          Picture(width, height, colour), fuzzPercent};
}

DWORD Rgb888(Rgb c) {
  // Red in bits 16 to 23, green 8 to 15, blue 0 to 7: packed low byte first, each pixel is stored
  // blue, green, red, and a 32-bit pixel's fourth byte is 0.
  return DWORD{c.red} << 16 | DWORD{c.green} << 8 | c.blue;
}

Rgb Varied(int x, int y) {
  // Varied(1, 0) is {47, 11, 52}: 1 * 40 + 7, 0 * 60 + 11, and 2 * 2 * 13.
  return {Low(x * 40 + 7), Low(y * 60 + 11), Low((x + 1) * (y + 2) * 13)};
}

}  // namespace

Bytes InfoHeader(const InfoHeaderFields& f) {
  // The longer info headers get their full length; a size field of any
  // other value heads just the 40 bytes of fields.
  const bool longer = f.headerBytes == sizeof(BITMAPV4HEADER) ||
                      f.headerBytes == sizeof(BITMAPV5HEADER);
  Bytes bytes(longer ? f.headerBytes : sizeof(BITMAPINFOHEADER), 0);
  PutDword(bytes, 0, f.headerBytes);
  // A negative height keeps its two's-complement bits, so top-down headers read back negative.
  PutDword(bytes, 4, static_cast<DWORD>(f.width));
  PutDword(bytes, 8, static_cast<DWORD>(f.height));
  PutWord(bytes, 12, 1);
  PutWord(bytes, 14, f.bitCount);
  PutDword(bytes, 16, f.compression);
  PutDword(bytes, 20, f.sizeImage);
  PutDword(bytes, 32, f.colorsUsed);
  return bytes;
}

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

Bytes Dwords(std::initializer_list<DWORD> values) {
  Bytes bytes(values.size() * sizeof(DWORD));
  size_t offset = 0;
  for (DWORD v : values) {
    PutDword(bytes, offset, v);
    offset += sizeof v;
  }
  return bytes;
}

HGLOBAL BlockWith(const Bytes& bytes, SIZE_T extraBytes) {
  // GHND gives a moveable, zero-filled block, so any extraBytes read back as zeros; with no bytes
  // nothing is copied.
  HGLOBAL block = GlobalAlloc(GHND, bytes.size() + extraBytes);
  if (block && !bytes.empty()) {
    void* at = GlobalLock(block);
    std::memcpy(at, bytes.data(), bytes.size());
    GlobalUnlock(block);
  }
  return block;
}

Bytes BlockBytes(HGLOBAL block) {
  // A zero-size block is never locked and gives empty bytes; a failed lock leaves zeros of the
  // block's size.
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

// GlobalFlags reports a moveable block's lock count in its GMEM_LOCKCOUNT bits; the tests expect 0
// after every call they make.
UINT LockCount(HGLOBAL block) { return GlobalFlags(block) & GMEM_LOCKCOUNT; }

std::vector<BitmapVariant> BitmapVariants() {
  std::vector<BitmapVariant> variants;

  // Indexed pictures whose rows need padding, with full tables.
  variants.push_back(Indexed("indexed_1bit", 9, 3, 1,
                             {{10, 20, 200}, {250, 240, 5}},
                             [](int x, int y) { return (x * x + y) % 2; }));
  // 5 four-bit pixels take 20 bits, padded to a 4-byte row, as the 9 one-bit pixels above are.
  variants.push_back(Indexed("indexed_4bit", 5, 4, 4,
                             Spread(16, [](int i) {
                               return Rgb{Low(i * 16), Low(255 - i * 16),
                                          Low(i * 53)};
                             }),
                             [](int x, int y) { return (x + 3 * y) % 16; }));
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
        // Widening example: r = 31 gives 248 | 7 = 255, and g = 63 gives 252 | 3 = 255.
        return Rgb{Low(r << 3 | r >> 2), Low(g << 2 | g >> 4), Low(b << 3 | b >> 2)};
      },
      [](Rgb c) {
        // Shifting right drops exactly the repeated low bits, so the stored value holds the
        // original 5- and 6-bit channels.
        return DWORD(c.red >> 3) << 11 | DWORD(c.green >> 2) << 5 | c.blue >> 3;
      },
      2.0));
  variants.push_back(Direct("bitfields_32bit", 3, 2, {0, 0, 32, BI_BITFIELDS},
                            Dwords({0x00FF0000, 0x0000FF00, 0x000000FF}),
                            Varied, Rgb888));
  variants.push_back(Direct("rgb_24bit", 5, 3, {0, 0, 24}, {}, Varied, Rgb888));
  variants.push_back(Direct("rgb_32bit", 4, 2, {0, 0, 32}, {}, Varied, Rgb888));
  variants.push_back(
      Direct("top_down_24bit", 3, 2, {0, -1, 24}, {}, Varied, Rgb888));

  // Run-length encoded, bottom row first: a run, an absolute stretch, two
  // runs and the end of the bitmap.
  const Bytes rle = {6, 5, 0, 0,                                          //
                     0, 6, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0, 0,      //
                     2, 7, 4, 8, 0, 1};
  // Decoding the stream: 6 copies of index 5 fill the bottom row, 0 0 ends the line, 0 6 takes six
  // literal indices for the middle row, 0 0 ends it, then 2 copies of 7 and 4 of 8 make the top
  // row before 0 1 ends the bitmap. This list is top row first, as Picture orders pixels.
  const std::vector<int> rleIndices = {7,    7,    8,    8,    8,    8,     //
                                       0x10, 0x20, 0x30, 0x40, 0x50, 0x60,  //
                                       5,    5,    5,    5,    5,    5};
  std::vector<Rgb> rlePixels;
  for (int i : rleIndices) rlePixels.push_back(Gradient(i));
  // biSizeImage is the 20-byte stream length, and colours-used 0 gives the full 256-entry table.
  variants.push_back(
      {"rle8",
       Concat({InfoHeader({6, 3, 8, BI_RLE8, 0, static_cast<DWORD>(rle.size())}),
               ColourTable(Spread(256, Gradient)), rle}),
       6, 3, rlePixels, 0});
  return variants;
}

TemporaryFile::TemporaryFile(const char* tag) {
  // The process id plus a per-process counter keeps names distinct; only the name is made here,
  // and the file appears when Fill or an open creates it.
  static int counter = 0;
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  path_ = std::string(folder) + "bitmap_" + tag + "_" +
          std::to_string(GetCurrentProcessId()) + "_" +
          std::to_string(++counter) + ".tmp";
}

TemporaryFile::~TemporaryFile() { DeleteFileA(path_.c_str()); }

Bytes TemporaryFile::Contents() const {
  Bytes bytes;
  // Read and write sharing lets the file be read while another handle still has it open; a missing
  // file gives empty bytes.
  HANDLE file = CreateFileA(path_.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  BYTE chunk[4096];
  DWORD read = 0;
  while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0) {
    bytes.insert(bytes.end(), chunk, chunk + read);
  }
  CloseHandle(file);
  return bytes;
}

void TemporaryFile::Fill(const Bytes& bytes) const {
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

bool WriteExpectedPixels(const std::string& path, const BitmapVariant& v) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  // Binary PPM: magic, width and height, maximum 255, then three bytes per pixel in the picture's
  // top-first order.
  std::fprintf(out, "P6\n%d %d\n255\n", v.width, v.height);
  for (const Rgb& p : v.pixels) {
    const BYTE rgb[3] = {p.red, p.green, p.blue};
    std::fwrite(rgb, 1, sizeof rgb, out);
  }
  return std::fclose(out) == 0;
}

bool WriteBitmap(const std::string& path, const BitmapVariant& v) {
  HGLOBAL dib = BlockWith(v.dib);
  CFile file;
  CFileException error;
  bool written = false;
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

// The folder must already exist. A variant whose .bmp or .ppm fails is reported and left out of
// the manifest, and the return is 0 only when every variant was written.
int WriteVariantFiles(const std::string& folderName) {
  const std::string folder = folderName + "\\";
  FILE* manifest = std::fopen((folder + "manifest.txt").c_str(), "w");
  if (!manifest) {
    std::fprintf(stderr, "cannot create the manifest in %s\n", folderName.c_str());
    return 1;
  }
  int failures = 0;
  for (const BitmapVariant& v : BitmapVariants()) {
    if (!WriteBitmap(folder + v.name + ".bmp", v) ||
        !WriteExpectedPixels(folder + v.name + ".ppm", v)) {
      std::fprintf(stderr, "%s: not written\n", v.name.c_str());
      ++failures;
      continue;
    }
    // One manifest line per variant: name, width, height and fuzzPercent.
    std::fprintf(manifest, "%s %d %d %g\n", v.name.c_str(), v.width, v.height,
                 v.fuzzPercent);
  }
  std::fclose(manifest);
  return failures == 0 ? 0 : 1;
}
