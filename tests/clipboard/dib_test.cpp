// The bitmap helpers on small byte fixtures: header queries, copies of
// blocks, palettes read back from GDI, and bitmaps painted onto a memory
// device context and read back pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <stdexcept>

#include "dib.h"
#include "dib_fixtures.h"
#include "dib_painting.h"
#include "pixel_canvas.h"

namespace {

// ---------------------------------------------------------------------------
// Header queries

struct HeaderCase {
  const char* name;
  Bytes header;
  WORD colorCount;
  WORD colorTableBytes;
  size_t bitsOffset;
  LONG width;
  LONG height;
};

// The expected numbers follow from the header: an info header's colour table has 4 bytes per entry
// and a core header's has 3. The pixels start after the header, any masks and the table. For
// example, "info 8-bit, colours-used 0" gives 256 entries × 4 = 1024 bytes and 40 + 1024 = 1064,
// while "core 8-bit" gives 256 × 3 = 768 and 12 + 768 = 780. A non-zero colours-used count gives
// the table size even at 24 bits: 20 × 4 = 80, then 40 + 80 = 120.
TEST(DibHeaderQueries, ColourCountTableBitsAndSize) {
  // In the wrapping cases the count keeps only its low 16 bits, so 0x10014 becomes 20. The table
  // size is also 16-bit: 20000 × 4 = 80000, and 80000 − 65536 = 14464, which puts the pixels at 40
  // + 14464 = 14504. With bit fields the 12 bytes of masks sit between a 40-byte header and the
  // table, so two colours give 40 + 12 + 8 = 60.
  const HeaderCase cases[] = {
      {"info 8-bit, colours-used 0", InfoHeader({10, 10, 8}), 256, 1024, 1064,
       10, 10},
      {"core 8-bit", CoreHeader(10, 10, 8), 256, 768, 780, 10, 10},
      {"info 1-bit", InfoHeader({33, 2, 1}), 2, 8, 48, 33, 2},
      {"info 4-bit", InfoHeader({3, 3, 4}), 16, 64, 104, 3, 3},
      {"core 4-bit", CoreHeader(3, 3, 4), 16, 48, 60, 3, 3},
      {"info 8-bit, colours-used 300", InfoHeader({4, 4, 8, BI_RGB, 300}), 300,
       1200, 1240, 4, 4},
      {"info 1-bit, colours-used 20", InfoHeader({4, 4, 1, BI_RGB, 20}), 20,
       80, 120, 4, 4},
      {"info 24-bit, colours-used 20", InfoHeader({4, 4, 24, BI_RGB, 20}), 20,
       80, 120, 4, 4},
      {"info 24-bit", InfoHeader({100, 100, 24}), 0, 0, 40, 100, 100},
      {"info 32-bit", InfoHeader({7, 9, 32}), 0, 0, 40, 7, 9},
      {"core 24-bit", CoreHeader(7, 9, 24), 0, 0, 12, 7, 9},
      {"info 2-bit has no table", InfoHeader({4, 4, 2}), 0, 0, 40, 4, 4},
      {"info 8-bit RLE8", InfoHeader({4, 4, 8, BI_RLE8, 0, 5000}), 256, 1024,
       1064, 4, 4},
      // The three masks after a 40-byte header come before the pixels.
      {"info 16-bit bit fields", InfoHeader({3, 2, 16, BI_BITFIELDS}), 0, 0,
       52, 3, 2},
      {"info 32-bit bit fields", InfoHeader({3, 2, 32, BI_BITFIELDS}), 0, 0,
       52, 3, 2},
      {"info 16-bit bit fields, colours-used 2",
       InfoHeader({3, 2, 16, BI_BITFIELDS, 2}), 2, 8, 60, 3, 2},
      // Colour counts are 16-bit, and so is the table size.
      {"colours-used 0x10014 keeps its low 16 bits",
       InfoHeader({4, 4, 8, BI_RGB, 0x10014}), 20, 80, 120, 4, 4},
      {"colours-used 20000 wraps the table size",
       InfoHeader({4, 4, 8, BI_RGB, 20000}), 20000, 14464, 14504, 4, 4},
      // The longer info headers carry their masks inside.
      {"52-byte header, 32-bit bit fields", InfoHeader({3, 2, 32, BI_BITFIELDS, 0, 0, 52}),
       0, 0, 52, 3, 2},
      {"56-byte header, 8-bit", InfoHeader({3, 2, 8, BI_RGB, 0, 0, 56}), 256, 1024,
       1080, 3, 2},
      {"108-byte header, 32-bit bit fields, top-down",
       InfoHeader({300, -200, 32, BI_BITFIELDS, 0, 0, 108}), 0, 0, 108, 300,
       -200},
      {"124-byte header, 8-bit, wider than 16 bits",
       InfoHeader({70000, 5, 8, BI_RGB, 0, 0, 124}), 256, 1024, 1148, 70000, 5},
      {"info top-down height comes back negative", InfoHeader({3, -5, 24}), 0,
       0, 40, 3, -5},
      {"core sizes widen without sign", CoreHeader(0xFFFF, 0x8000, 24), 0, 0,
       12, 65535, 32768},
  };
  for (const HeaderCase& c : cases) {
    const void* header = c.header.data();
    EXPECT_EQ(DibColorCount(header), c.colorCount) << c.name;
    EXPECT_EQ(DibColorTableBytes(header), c.colorTableBytes) << c.name;
    // The bits offset is measured as the distance from the header's first byte to the pointer the
    // helper returns.
    EXPECT_EQ(DibBitsPointer(header) - c.header.data(),
              static_cast<ptrdiff_t>(c.bitsOffset))
        << c.name;
    EXPECT_EQ(DibPixelWidth(header), c.width) << c.name;
    EXPECT_EQ(DibPixelHeight(header), c.height) << c.name;
  }
}

// ---------------------------------------------------------------------------
// The check of a block

TEST(BitmapCheck, NamesTheRuleEachBlockBreaks) {
  // Each fixture pairs a block with the one fault CheckDib must name for it, or kSound when it
  // must pass.
  for (const CheckedBlock& c : CheckedBlocks()) {
    SCOPED_TRACE(c.name);
    // The extent is zeroed so that fields a refused check leaves unwritten compare the same on
    // every pass.
    DibExtent extent = {};
    EXPECT_EQ(CheckDib(c.dib.data(), c.dib.size(), &extent), c.fault);
    // MeasureDib must agree with CheckDib: it returns TRUE exactly for the blocks the check calls
    // sound, and FALSE for every fault.
    EXPECT_EQ(MeasureDib(c.dib.data(), c.dib.size(), &extent),
              c.fault == DibFault::kSound ? TRUE : FALSE);
    // Every sound block is built to hold exactly its bitmap.
    if (c.fault == DibFault::kSound) {
      EXPECT_EQ(extent.totalBytes, c.dib.size());
    }
  }
}

// The fields the check judged by come back with the extent, masks included
// wherever they lie, so that callers need not read the header again.
TEST(BitmapCheck, HandsBackTheFieldsItRead) {
  // The order of fields here is width, height, bit count, compression, colours-used, image size,
  // header size. That gives a 5 × 3 top-down 16-bit bit-field bitmap with two table entries and a
  // 124-byte header, the size of BITMAPV5HEADER.
  InfoHeaderFields v5 = {5, -3, 16, BI_BITFIELDS, 2, 0, sizeof(BITMAPV5HEADER)};
  v5.redMask = 0x7C00;
  v5.greenMask = 0x03E0;
  v5.blueMask = 0x001F;
  v5.alphaMask = 0x8000;
  // The copy keeps v5's mask values but switches to BI_RGB with no table, so the expected fields
  // show masks of zero. The check hands back masks only when the compression says they describe
  // the pixels.
  InfoHeaderFields rgbWithMasks = v5;  // masks that describe nothing
  rgbWithMasks.compression = BI_RGB;
  rgbWithMasks.colorsUsed = 0;
  // Two 24-bit pixels take 6 bytes, rounded up to one 8-byte row. The writes then fill the
  // standard BITMAPINFOHEADER offsets 24 and 28 (pixels per metre on each axis) and 36 (colours
  // important).
  Bytes resolution = Padded(InfoHeader({2, 1, 24}), 8);
  PutDword(resolution, 24, 3780);
  PutDword(resolution, 28, 2835);
  PutDword(resolution, 36, 7);
  struct Case {
    const char* name;
    Bytes dib;
    // The fields run header bytes, width, height, planes, bit count, compression, image size, x
    // and y resolution, colours used, colours important, then the red, green, blue and alpha
    // masks.
    DibHeaderFields fields;
  };
  const Case cases[] = {
      {"40-byte header, the masks after it",
       Concat({InfoHeader({2, 1, 32, BI_BITFIELDS, 0, 8}),
               Dwords({0xFF0000, 0xFF00, 0xFF}), Bytes(8)}),
       {40, 2, 1, 1, 32, BI_BITFIELDS, 8, 0, 0, 0, 0, 0xFF0000, 0xFF00, 0xFF, 0}},
      {"124-byte header, the masks and the alpha mask inside",
       Concat({InfoHeader(v5), Bytes(2 * 4 + 3 * 12)}),
       {124, 5, -3, 1, 16, BI_BITFIELDS, 0, 0, 0, 2, 0, 0x7C00, 0x03E0, 0x001F,
        0x8000}},
      {"124-byte header, BI_RGB: no masks",
       Concat({InfoHeader(rgbWithMasks), Bytes(3 * 12)}),
       {124, 5, -3, 1, 16, BI_RGB, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"resolution and colours important", resolution,
       {40, 2, 1, 1, 24, BI_RGB, 0, 3780, 2835, 0, 7, 0, 0, 0, 0}},
      {"core header", Padded(CoreHeader(3, 2, 8), 768 + 8),
       {12, 3, 2, 1, 8, BI_RGB, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DibExtent extent = {};
    // ASSERT stops this case at a refusal, because the fields of a refused block would compare
    // meaninglessly.
    ASSERT_EQ(CheckDib(c.dib.data(), c.dib.size(), &extent), DibFault::kSound);
    const DibHeaderFields& got = extent.header;
    const DibHeaderFields& want = c.fields;
    EXPECT_EQ(got.headerBytes, want.headerBytes);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_EQ(got.planes, want.planes);
    EXPECT_EQ(got.bitCount, want.bitCount);
    EXPECT_EQ(got.compression, want.compression);
    EXPECT_EQ(got.sizeImage, want.sizeImage);
    EXPECT_EQ(got.xPelsPerMeter, want.xPelsPerMeter);
    EXPECT_EQ(got.yPelsPerMeter, want.yPelsPerMeter);
    EXPECT_EQ(got.colorsUsed, want.colorsUsed);
    EXPECT_EQ(got.colorsImportant, want.colorsImportant);
    EXPECT_EQ(got.redMask, want.redMask);
    EXPECT_EQ(got.greenMask, want.greenMask);
    EXPECT_EQ(got.blueMask, want.blueMask);
    EXPECT_EQ(got.alphaMask, want.alphaMask);
  }
}

// ---------------------------------------------------------------------------
// Copies of blocks

TEST(DuplicateGlobalBlock, CopiesTheWholeAllocationIntoANewMovableBlock) {
  // A 4-bit core bitmap of 60 + 4 bytes in a block with 37 bytes to spare,
  // the spare bytes marked.
  Bytes contents = Padded(CoreHeader(2, 1, 4), 48 + 4, 0x11);
  // The first padding holds a 16 × 3 = 48-byte core table and one 4-byte row for the two 4-bit
  // pixels. The second padding adds 37 marked bytes beyond the bitmap, so the test can see that
  // the copy takes the whole allocation and not just the bitmap's measured size.
  contents = Padded(contents, 37, 0xA5);
  HGLOBAL source = BlockWith(contents);

  HGLOBAL copy = DuplicateGlobalBlock(source);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, source);
  // Equal sizes show the copy is sized from the allocation, not from the bitmap it holds.
  EXPECT_EQ(GlobalSize(copy), GlobalSize(source));
  EXPECT_EQ(BlockBytes(copy), contents) << "the spare bytes are copied too";
  EXPECT_EQ(BlockBytes(source), contents) << "the source is left as it was";
  // Both lock counts must be back at zero, so every lock the helper took during the copy has been
  // undone.
  EXPECT_EQ(LockCount(source), 0u);
  EXPECT_EQ(LockCount(copy), 0u);
  // A movable block's handle is not the address of its memory.
  void* at = GlobalLock(copy);
  EXPECT_NE(at, static_cast<void*>(copy));
  GlobalUnlock(copy);

  GlobalFree(copy);
  GlobalFree(source);
  // A null source gives a null copy rather than a failure of some other kind.
  EXPECT_EQ(DuplicateGlobalBlock(nullptr), nullptr);
}

// ---------------------------------------------------------------------------
// Palettes

std::vector<Rgb> PaletteColours(const CPalette& palette) {
  std::vector<Rgb> colours;
  // GetPaletteEntries with a null buffer returns the number of entries, which sizes the buffer for
  // the second call.
  const UINT count = GetPaletteEntries(palette.Handle(), 0, 0, nullptr);
  std::vector<PALETTEENTRY> entries(count);
  GetPaletteEntries(palette.Handle(), 0, count, entries.data());
  for (const PALETTEENTRY& e : entries) {
    EXPECT_EQ(e.peFlags, 0) << "palette entries carry no flags";
    colours.push_back({e.peRed, e.peGreen, e.peBlue});
  }
  return colours;
}

// Writes each colour as an RGBQUAD, in blue, green, red and reserved order, as info-header tables
// hold them.
Bytes Quads(const std::vector<Rgb>& colours) {
  Bytes bytes;
  for (const Rgb& c : colours) bytes.insert(bytes.end(), {c.blue, c.green, c.red, 0});
  return bytes;
}

// Writes each colour as an RGBTRIPLE of 3 bytes, as core-header tables hold them.
Bytes Triples(const std::vector<Rgb>& colours) {
  Bytes bytes;
  for (const Rgb& c : colours) bytes.insert(bytes.end(), {c.blue, c.green, c.red});
  return bytes;
}

// The channels differ for each index, and the BYTE casts wrap values over 255. For instance i = 2
// gives {31, 236, 65}, and i = 15 gives blue 15 × 31 + 3 = 468, stored as 212.
std::vector<Rgb> Colours(int count) {
  std::vector<Rgb> colours;
  for (int i = 0; i < count; ++i) {
    colours.push_back({BYTE(i * 15 + 1), BYTE(250 - i * 7), BYTE(i * 31 + 3)});
  }
  return colours;
}

TEST(MakeDibPalette, EntriesComeFromTheColourTable) {
  struct Case {
    const char* name;
    Bytes dib;
    std::vector<Rgb> expected;
  };
  // Four zero bytes make one whole padded row for every bitmap below, each of which is 1 pixel
  // high and at most 4 bytes wide.
  const Bytes fourPixelBytes(4, 0);
  const Case cases[] = {
      {"1-bit info header", Concat({InfoHeader({8, 1, 1}), Quads(Colours(2)), fourPixelBytes}),
       Colours(2)},
      {"4-bit core header", Concat({CoreHeader(2, 1, 4), Triples(Colours(16)), fourPixelBytes}),
       Colours(16)},
      {"8-bit, colours-used 3",
       Concat({InfoHeader({2, 1, 8, BI_RGB, 3}), Quads(Colours(3)), fourPixelBytes}),
       Colours(3)},
      {"8-bit, 124-byte header",
       Concat({InfoHeader({2, 1, 8, BI_RGB, 5, 0, 124}), Quads(Colours(5)),
               fourPixelBytes}),
       Colours(5)},
      {"16-bit bit fields, colours-used 2: the table follows the masks",
       Concat({InfoHeader({2, 1, 16, BI_BITFIELDS, 2}),
               Dwords({0xF800, 0x07E0, 0x001F}), Quads(Colours(2)),
               fourPixelBytes}),
       Colours(2)},
  };
  for (const Case& c : cases) {
    HGLOBAL dib = BlockWith(c.dib);
    CPalette palette;
    EXPECT_EQ(MakeDibPalette(dib, &palette), TRUE) << c.name;
    // Checks that the palette holds a real GDI palette object, not just a non-null handle.
    EXPECT_EQ(GetObjectType(palette.GetSafeHandle()), DWORD(OBJ_PAL)) << c.name;
    EXPECT_EQ(PaletteColours(palette), c.expected) << c.name;
    // The dib block must be unlocked again after the palette is built.
    EXPECT_EQ(LockCount(dib), 0u) << c.name;
    GlobalFree(dib);
  }
}

// Every case lacks a table that lies inside the block. The 8-bit info case asks for 100 × 4 = 400
// bytes but has only 40. The core case needs 256 × 3 = 768 but has 700. The last case is too short
// even to hold the 4-byte size field.
TEST(MakeDibPalette, RefusesBitmapsWithoutAReadableTable) {
  const Bytes eightBitHeader = InfoHeader({2, 1, 8});
  struct Case {
    const char* name;
    Bytes dib;
  };
  const Case cases[] = {
      {"24-bit, colours-used 0", Padded(InfoHeader({2, 2, 24}), 16)},
      {"32-bit, colours-used 0", Padded(InfoHeader({2, 2, 32}), 16)},
      {"table runs past the block", Padded(InfoHeader({2, 1, 8, BI_RGB, 100}), 40)},
      {"core table runs past the block", Padded(CoreHeader(2, 1, 8), 700)},
      {"block shorter than its info header",
       Bytes(eightBitHeader.begin(), eightBitHeader.begin() + 30)},
      {"block shorter than the size field", Bytes{40, 0}},
  };
  for (const Case& c : cases) {
    HGLOBAL dib = BlockWith(c.dib);
    CPalette palette;
    EXPECT_EQ(MakeDibPalette(dib, &palette), FALSE) << c.name;
    // A refused bitmap must leave the CPalette with no handle attached.
    EXPECT_EQ(palette.GetSafeHandle(), nullptr) << c.name;
    EXPECT_EQ(LockCount(dib), 0u) << c.name;
    GlobalFree(dib);
  }
  CPalette palette;
  EXPECT_EQ(MakeDibPalette(nullptr, &palette), FALSE);
}

TEST(MakeDibPalette, ANewPaletteReplacesAndDeletesTheOneHeldBefore) {
  HGLOBAL first = BlockWith(Concat({InfoHeader({8, 1, 1}), Quads(Colours(2)), Bytes(4)}));
  // An info header at 4 bits with colours-used 0 gets a 16-entry table, so the second palette
  // differs in size from the first.
  HGLOBAL second = BlockWith(Concat({InfoHeader({2, 1, 4}), Quads(Colours(16)), Bytes(4)}));
  CPalette palette;
  ASSERT_EQ(MakeDibPalette(first, &palette), TRUE);
  const HGDIOBJ before = palette.GetSafeHandle();
  ASSERT_EQ(MakeDibPalette(second, &palette), TRUE);
  EXPECT_EQ(PaletteColours(palette), Colours(16));
  // GetObjectType returns 0 once a handle no longer names a GDI object, so the old palette must
  // have been deleted, not just detached.
  EXPECT_EQ(GetObjectType(before), 0u) << "the first palette was not deleted";
  GlobalFree(first);
  GlobalFree(second);
}

// ---------------------------------------------------------------------------
// Painting

// A canvas first filled with a colour no fixture uses, so that every pixel a
// painting did not touch can be told.
class Canvas : public PixelCanvas {
 public:
  // The value is 0x00RRGGBB, as At reads it, and differs from every colour the fixtures paint.
  static constexpr DWORD kUntouched = 0x00FE01FD;

  Canvas(int width, int height) : PixelCanvas(width, height) {
    Fill(kUntouched);
  }

  DWORD Raw(int x, int y) const { return pixel(x, y); }
  // Splits the 0x00RRGGBB pixel into channels; for example, kUntouched reads back as {0xFE, 0x01,
  // 0xFD}.
  Rgb At(int x, int y) const {
    const DWORD p = Raw(x, y);
    return {BYTE(p >> 16), BYTE(p >> 8), BYTE(p)};
  }
  // Whether every pixel still holds the fill, read after one flush of GDI.
  bool Untouched() const {
    // The bits are read only after GDI has flushed, so drawing still queued by GDI cannot be
    // missed.
    const uint32_t* bits = FlushedBits();
    return std::all_of(bits, bits + width() * height(), [](uint32_t p) {
      // The top byte is masked off, so only the three colour channels are compared with the fill.
      return (p & 0xFFFFFFu) == kUntouched;
    });
  }
};

// GDI widens 5- and 6-bit channels by its own rule; allow the last bits.
bool Near(const Rgb& a, const Rgb& b, int tolerance) {
  // Each channel may differ by at most the tolerance, compared separately.
  return std::abs(a.red - b.red) <= tolerance &&
         std::abs(a.green - b.green) <= tolerance &&
         std::abs(a.blue - b.blue) <= tolerance;
}

// Variants marked as fuzzy allow 8 levels per channel; all others must match exactly.
int ToleranceOf(const BitmapVariant& v) { return v.fuzzPercent > 0 ? 8 : 0; }

// The list of variants is built once and searched by name, and an unknown name throws with that
// name, which fails the test that asked for it.
const BitmapVariant& Variant(const char* name) {
  static const std::vector<BitmapVariant> variants = BitmapVariants();
  for (const BitmapVariant& v : variants)
    if (v.name == name) return v;
  throw std::runtime_error(name);
}

TEST(DrawDibToDevice, CopiesEveryKindOfBitmapUnscaled) {
  for (const BitmapVariant& v : BitmapVariants()) {
    // The canvas is larger than the picture, and the picture is placed at (2, 1), so there is an
    // untouched margin on every side to check for overdraw.
    Canvas canvas(v.width + 4, v.height + 3);
    HGLOBAL dib = BlockWith(v.dib);
    const RECT destination = {2, 1, 2 + v.width, 1 + v.height};
    const RECT source = {0, 0, v.width, v.height};
    // The helper returns the number of scan lines drawn, so a full unscaled copy must report the
    // picture's height.
    const int lines = DrawDibToDevice(canvas.dc(), destination, dib, source, nullptr);
    EXPECT_EQ(lines, v.height) << v.name << ": all scan lines drawn";
    for (int y = 0; y < v.height; ++y)
      for (int x = 0; x < v.width; ++x) {
        // Pixels are listed top row first, so (x, y) is at index y × width + x, whatever the row
        // order of the stored bitmap.
        const Rgb expected = v.pixels[y * v.width + x];
        EXPECT_TRUE(Near(canvas.At(2 + x, 1 + y), expected, ToleranceOf(v)))
            << v.name << " pixel (" << x << ", " << y << "): "
            << canvas.At(2 + x, 1 + y) << ", expected " << expected;
      }
    EXPECT_EQ(canvas.Raw(1, 1), Canvas::kUntouched) << v.name << ": left of it";
    EXPECT_EQ(canvas.Raw(2, 0), Canvas::kUntouched) << v.name << ": above it";
    // The helper leaves the device in COLORONCOLOR stretch mode after drawing.
    EXPECT_EQ(GetStretchBltMode(canvas.dc()), COLORONCOLOR) << v.name;
    EXPECT_EQ(LockCount(dib), 0u) << v.name;
    GlobalFree(dib);
  }
}

// Source rectangles count rows from the top of the picture, for bottom-up and top-down bitmaps
// alike. For example, "bottom right 2 x 1" is {1, 1, 3, 2}, so canvas pixel (0, 0) must show
// picture pixel (1, 1), at index 1 × 3 + 1.
TEST(DrawDibToDevice, CopiesSubRectanglesFromWhereTheyLieInThePicture) {
  struct Case {
    const char* name;
    RECT source;
  };
  const Case cases[] = {
      {"whole picture", {0, 0, 3, 2}},
      {"top row", {0, 0, 3, 1}},
      {"bottom right 2 x 1", {1, 1, 3, 2}},
      {"top middle pixel", {1, 0, 2, 1}},
  };
  // The same rectangles are tried on a bottom-up and a top-down bitmap, so a mix-up between the
  // two row orders shows up as wrong pixels.
  for (const char* name : {"rgb_24bit", "top_down_24bit"}) {
    const BitmapVariant& v = Variant(name);
    for (const Case& c : cases) {
      Canvas canvas(6, 4);
      HGLOBAL dib = BlockWith(v.dib);
      const LONG w = c.source.right - c.source.left;
      const LONG h = c.source.bottom - c.source.top;
      const RECT destination = {0, 0, w, h};
      EXPECT_NE(DrawDibToDevice(canvas.dc(), destination, dib, c.source, nullptr), 0)
          << name << ", " << c.name;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const Rgb expected =
              v.pixels[(c.source.top + y) * v.width + c.source.left + x];
          EXPECT_EQ(canvas.At(x, y), expected)
              << name << ", " << c.name << " pixel (" << x << ", " << y << ")";
        }
      // The column just right of the copy must keep the fill, so no more than w columns are
      // written.
      EXPECT_EQ(canvas.Raw(w, 0), Canvas::kUntouched) << name << ", " << c.name;
      GlobalFree(dib);
    }
  }
}

TEST(DrawDibToDevice, StretchesWhenTheRectanglesDiffer) {
  for (const char* name : {"rgb_24bit", "indexed_4bit", "bitfields_32bit"}) {
    const BitmapVariant& v = Variant(name);
    // The canvas has one extra column and row, so there is room to see whether the stretch writes
    // past twice the picture's size.
    Canvas canvas(2 * v.width + 1, 2 * v.height + 1);
    HGLOBAL dib = BlockWith(v.dib);
    // Setting HALFTONE first makes the exact pixel-doubling checks depend on the helper switching
    // to COLORONCOLOR itself.
    SetStretchBltMode(canvas.dc(), HALFTONE);
    const RECT destination = {0, 0, 2 * v.width, 2 * v.height};
    const RECT source = {0, 0, v.width, v.height};
    EXPECT_NE(DrawDibToDevice(canvas.dc(), destination, dib, source, nullptr), 0)
        << name;
    EXPECT_EQ(GetStretchBltMode(canvas.dc()), COLORONCOLOR) << name;
    for (int y = 0; y < 2 * v.height; ++y)
      for (int x = 0; x < 2 * v.width; ++x) {
        // Doubling maps each canvas pixel back by halving; for example, (5, 3) must show picture
        // pixel (2, 1).
        const Rgb expected = v.pixels[(y / 2) * v.width + x / 2];
        EXPECT_EQ(canvas.At(x, y), expected)
            << name << " pixel (" << x << ", " << y << ") doubled from ("
            << x / 2 << ", " << y / 2 << ")";
      }
    EXPECT_EQ(canvas.Raw(2 * v.width, 0), Canvas::kUntouched) << name;
    EXPECT_EQ(LockCount(dib), 0u) << name;
    GlobalFree(dib);
  }
}

TEST(DrawDibToDevice, SelectsThePaletteOnlyForTheCall) {
  const BitmapVariant& v = Variant("indexed_8bit");
  Canvas canvas(v.width, v.height);
  HGLOBAL dib = BlockWith(v.dib);
  CPalette palette;
  ASSERT_EQ(MakeDibPalette(dib, &palette), TRUE);
  // The device's palette before the call is kept, to check it is selected back afterwards.
  const HGDIOBJ before = GetCurrentObject(canvas.dc(), OBJ_PAL);
  const RECT whole = {0, 0, v.width, v.height};
  EXPECT_EQ(DrawDibToDevice(canvas.dc(), whole, dib, whole, &palette), v.height);
  EXPECT_EQ(GetCurrentObject(canvas.dc(), OBJ_PAL), before);
  // Picture pixel (3, 1) lies at index 1 × width + 3 in the top-row-first list.
  EXPECT_EQ(canvas.At(3, 1), v.pixels[1 * v.width + 3]);
  EXPECT_EQ(LockCount(dib), 0u);
  GlobalFree(dib);
}

// What the check refuses reaches no GDI call: no palette is made, nothing is
// painted, and the device context keeps its mode and palette.
TEST(BitmapCheck, HelpersRefuseWhatTheCheckRefuses) {
  for (const CheckedBlock& c : CheckedBlocks()) {
    // Only refused blocks are run here; sound ones are covered by the painting tests above.
    if (c.fault == DibFault::kSound) continue;
    SCOPED_TRACE(c.name);
    HGLOBAL dib = BlockWith(c.dib);
    CPalette palette;
    EXPECT_EQ(MakeDibPalette(dib, &palette), FALSE);
    EXPECT_EQ(palette.GetSafeHandle(), nullptr);

    Canvas canvas(8, 8);
    // BLACKONWHITE is a mode the helper would otherwise replace, so if it is kept, no mode change
    // was made.
    SetStretchBltMode(canvas.dc(), BLACKONWHITE);
    const HGDIOBJ paletteBefore = GetCurrentObject(canvas.dc(), OBJ_PAL);
    CPalette someColours;
    // Attach gives the CPalette ownership of the halftone palette, so it is deleted with the
    // object.
    someColours.Attach(CreateHalftonePalette(nullptr));
    const RECT two = {0, 0, 2, 2};
    const RECT eight = {0, 0, 8, 8};
    EXPECT_EQ(DrawDibToDevice(canvas.dc(), two, dib, two, &someColours), 0) << "copied";
    // The second call stretches a 2 × 2 source onto 8 × 8, so a refusal is checked on the
    // stretching path as well as the copying path.
    EXPECT_EQ(DrawDibToDevice(canvas.dc(), eight, dib, two, nullptr), 0) << "stretched";
    EXPECT_EQ(GetStretchBltMode(canvas.dc()), BLACKONWHITE);
    EXPECT_EQ(GetCurrentObject(canvas.dc(), OBJ_PAL), paletteBefore);
    EXPECT_TRUE(canvas.Untouched());
    EXPECT_EQ(LockCount(dib), 0u);
    GlobalFree(dib);
  }
}

TEST(DrawDibToDevice, LeavesTheDeviceAloneForRectanglesGdiCannotTake) {
  // A sound 1 x 1 24-bit bitmap.
  const Bytes pixel = Padded(InfoHeader({1, 1, 24}), 4, 0x80);
  const Bytes& rle = Variant("rle8").dib;
  struct Case {
    const char* name;
    RECT destination;
    RECT source;
    // A null pointer means the 1 × 1 bitmap; otherwise the case names its own bitmap.
    const Bytes* dib = nullptr;  // null: the 1 x 1 24-bit bitmap
  };
  // Several rectangles have sides whose difference cannot fit in an int. For example, 1 − INT_MIN
  // is past INT_MAX, and INT_MAX − (−2) is too. The others are empty, inverted or lie far out, and
  // every one must be refused without touching the device.
  const Case cases[] = {
      {"destination height -1, source height INT_MIN", {0, 0, 1, -1}, {0, 0, 1, INT_MIN}},
      {"destination 0 wide, source wider than INT_MAX", {0, 0, 0, 1},
       {INT_MIN, 0, INT_MAX, 1}},
      {"destination wider than INT_MAX", {INT_MIN, 0, 1, 1}, {0, 0, 1, 1}},
      {"source taller than INT_MAX", {0, 0, 1, 1}, {0, -2, 1, INT_MAX}},
      {"destination 0 high", {0, 0, 1, 0}, {0, 0, 1, 1}},
      {"source 0 wide", {0, 0, 1, 1}, {3, 0, 3, 1}},
      {"destination inverted", {1, 1, 0, 0}, {0, 0, 1, 1}},
      {"source inverted", {0, 0, 1, 1}, {1, 1, 0, 0}},
      {"copy whose first source row wraps: source top INT_MIN", {0, 0, 1, 1},
       {0, INT_MIN, 1, INT_MIN + 1}},
      {"source edge at 2^26", {0, 0, 1, 1}, {1 << 26, 0, (1 << 26) + 1, 1}},
      {"destination edge below -2^26", {-(1 << 26) - 1, 0, 0, 1}, {0, 0, 1, 1}},
      {"stretch whose scaling wraps: source 2^20 rows off, 4096 high", {0, 0, 1, 4096},
       {0, 1 << 20, 1, (1 << 20) + 1}},
      {"RLE copy 2^27 apart on both axes", {-17, 17, 17, 65535},
       {134217000, -134217000, 134217034, -134151482}, &rle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas(4, 4);
    SetStretchBltMode(canvas.dc(), BLACKONWHITE);
    // The helper is handed the case's own bitmap when one is named, and otherwise the 1 × 1
    // bitmap.
    HGLOBAL dib = BlockWith(c.dib ? *c.dib : pixel);
    EXPECT_EQ(DrawDibToDevice(canvas.dc(), c.destination, dib, c.source, nullptr), 0);
    EXPECT_EQ(GetStretchBltMode(canvas.dc()), BLACKONWHITE);
    EXPECT_TRUE(canvas.Untouched());
    EXPECT_EQ(LockCount(dib), 0u);
    GlobalFree(dib);
  }
  // The same bitmap with a sound rectangle is painted: the refusals above
  // are the rectangles', not the bitmap's.
  Canvas canvas(4, 4);
  HGLOBAL dib = BlockWith(pixel);
  const RECT one = {0, 0, 1, 1};
  // One line is drawn, and since every pixel byte was 0x80, all three channels read back 0x80.
  EXPECT_EQ(DrawDibToDevice(canvas.dc(), one, dib, one, nullptr), 1);
  EXPECT_EQ(canvas.At(0, 0), (Rgb{0x80, 0x80, 0x80}));
  GlobalFree(dib);
}

TEST(DrawDibToDevice, LeavesTheDeviceAloneForNullOrShortBlocks) {
  const BitmapVariant& v = Variant("rgb_24bit");
  struct Case {
    const char* name;
    // An empty byte list stands for a null handle, not an empty block.
    Bytes dib;  // empty: a null handle
  };
  // "Pixels cut short" is one byte under the bitmap's size, and "header only" keeps just the 40
  // header bytes. The RLE case claims 5000 image bytes but follows its 1024-byte table with only
  // 100. The last two cases give a colours-used count past the block and a header size of 64.
  const Case cases[] = {
      {"null block", {}},
      {"pixels cut short", Bytes(v.dib.begin(), v.dib.end() - 1)},
      {"header only", Bytes(v.dib.begin(), v.dib.begin() + 40)},
      {"RLE size past the block",
       Padded(InfoHeader({4, 4, 8, BI_RLE8, 0, 5000}), 1024 + 100)},
      {"colours-used past the block (GDI reads up to 256)",
       Padded(InfoHeader({1, 1, 8, BI_RGB, 0x10000}), 4)},
      {"unknown header size", Padded(InfoHeader({1, 1, 24, BI_RGB, 0, 0, 64}), 4)},
  };
  for (const Case& c : cases) {
    Canvas canvas(8, 8);
    SetStretchBltMode(canvas.dc(), BLACKONWHITE);
    // Only non-empty cases get a real block; the empty case passes a null handle straight through.
    HGLOBAL dib = c.dib.empty() ? nullptr : BlockWith(c.dib);
    const RECT whole = {0, 0, 5, 3};
    EXPECT_EQ(DrawDibToDevice(canvas.dc(), whole, dib, whole, nullptr), 0) << c.name;
    EXPECT_EQ(GetStretchBltMode(canvas.dc()), BLACKONWHITE) << c.name;
    EXPECT_TRUE(canvas.Untouched()) << c.name;
    // Lock counts and freeing apply only when a real block was made.
    if (dib) {
      EXPECT_EQ(LockCount(dib), 0u) << c.name;
      GlobalFree(dib);
    }
  }
}

}  // namespace
