// Bitmaps with the longer info headers narrowed to a 40-byte info header: the
// same bitmap a 40-byte copy of each picture is, straight alpha where an alpha
// mask makes pixels translucent, and no block for what needs no narrowing.
#include <gtest/gtest.h>

#include "dib_fixtures.h"
#include "dib_narrowing.h"

namespace {

// The block `dib` narrowed, as bytes; empty when there is no block. The
// source must come through unchanged and unlocked.
Bytes Narrowed(const Bytes& dib, SIZE_T spareBytes = 0) {
  HGLOBAL source = BlockWith(dib, spareBytes);
  const Bytes before = BlockBytes(source);
  HGLOBAL narrowed = NarrowToInfoHeader(source);
  EXPECT_EQ(BlockBytes(source), before) << "the source block changed";
  EXPECT_EQ(LockCount(source), 0u);
  GlobalFree(source);
  if (!narrowed) return {};
  EXPECT_EQ(LockCount(narrowed), 0u);
  const Bytes bytes = BlockBytes(narrowed);
  GlobalFree(narrowed);
  return bytes;
}

constexpr DWORD kLongerHeaders[] = {52, 56, sizeof(BITMAPV4HEADER),
                                    sizeof(BITMAPV5HEADER)};

TEST(NarrowToInfoHeader, GivesTheFortyByteBitmapOfEveryPicture) {
  for (const BitmapVariant& v : BitmapVariants()) {
    for (const DWORD headerBytes : kLongerHeaders) {
      SCOPED_TRACE(v.name + " behind a " + std::to_string(headerBytes) +
                   "-byte header");
      EXPECT_EQ(Narrowed(WithLongerHeader(v.dib, headerBytes)), v.dib);
    }
  }
  // Every field of the 40 carries over; bytes after the bitmap (a V5
  // header's profile, the block's slack) do not.
  Bytes dib = BitmapVariants().front().dib;
  PutDword(dib, 24, 3780);  // resolution, pixels per metre
  PutDword(dib, 28, 2835);
  PutDword(dib, 36, 2);     // colours important
  EXPECT_EQ(Narrowed(WithLongerHeader(dib, sizeof(BITMAPV5HEADER)), 64), dib);
}

// A header of `headerBytes` with bit fields `masks` (red, green, blue,
// alpha) over the pixels `values` (stored values, rows as stored).
Bytes BitFields(DWORD headerBytes, LONG width, LONG height, WORD bitCount,
                const DWORD (&masks)[4], const std::vector<DWORD>& values) {
  InfoHeaderFields fields = {width, height, bitCount, BI_BITFIELDS};
  fields.headerBytes = headerBytes;
  fields.redMask = masks[0];
  fields.greenMask = masks[1];
  fields.blueMask = masks[2];
  fields.alphaMask = masks[3];
  const int rows = height < 0 ? -height : height;
  const Bytes bits = PackRows(width, rows, bitCount, true, [&](int x, int y) {
    return values[static_cast<size_t>(y * width + x)];
  });
  return Concat({InfoHeader(fields), bits});
}

// A 32-bit BI_RGB bitmap of the bytes blue, green, red, alpha per pixel.
Bytes StraightAlpha(LONG width, LONG height, const Bytes& bgra) {
  return Concat({InfoHeader({width, height, 32, BI_RGB, 0,
                             static_cast<DWORD>(bgra.size())}),
                 bgra});
}

TEST(NarrowToInfoHeader, AnAlphaMaskWithTranslucentPixelsGivesStraightAlpha) {
  constexpr DWORD kV5 = sizeof(BITMAPV5HEADER);
  const DWORD argb8888[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  const DWORD argb1555[4] = {0x7C00, 0x03E0, 0x001F, 0x8000};
  const DWORD argb4444[4] = {0x0F00, 0x00F0, 0x000F, 0xF000};
  struct Case {
    const char* name;
    Bytes dib;
    Bytes narrowed;
  };
  const Case cases[] = {
      {"32-bit, bottom-up",
       BitFields(kV5, 2, 1, 32, argb8888, {0x80112233, 0xFF445566}),
       StraightAlpha(2, 1, {0x33, 0x22, 0x11, 0x80, 0x66, 0x55, 0x44, 0xFF})},
      {"32-bit, top-down rows stay in their order",
       BitFields(kV5, 1, -2, 32, argb8888, {0x00102030, 0x40506070}),
       StraightAlpha(1, -2, {0x30, 0x20, 0x10, 0x00, 0x70, 0x60, 0x50, 0x40})},
      {"16-bit 1-5-5-5 in a 56-byte header: padded rows, channels widened",
       BitFields(56, 3, 1, 16, argb1555, {0x7FFF, 0x801F, 0x8210}),
       StraightAlpha(3, 1, {0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0xFF,
                            0x84, 0x84, 0x00, 0xFF})},
      {"16-bit 4-4-4-4: 4-bit channels widened by 17",
       BitFields(kV5, 1, 1, 16, argb4444, {0x8421}),
       StraightAlpha(1, 1, {0x11, 0x22, 0x44, 0x88})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Narrowed(c.dib), c.narrowed) << c.name;
  }
}

TEST(NarrowToInfoHeader, AlphaOpaqueOrZeroEverywhereIsNoAlpha) {
  const DWORD argb8888[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  for (const std::vector<DWORD>& values :
       {std::vector<DWORD>{0xFF112233, 0xFF445566},
        std::vector<DWORD>{0x00112233, 0x00445566}}) {
    // The bit fields as they are; the alpha mask goes with the long header.
    const Bytes fortyBytes =
        Concat({InfoHeader({2, 1, 32, BI_BITFIELDS}),
                Dwords({0x00FF0000, 0x0000FF00, 0x000000FF}),
                Dwords({values[0], values[1]})});
    EXPECT_EQ(Narrowed(BitFields(sizeof(BITMAPV5HEADER), 2, 1, 32, argb8888,
                                 values)),
              fortyBytes)
        << "alpha " << (values[0] >> 24);
  }
}

TEST(NarrowToInfoHeader, NoBlockForWhatNeedsNoNarrowingOrIsRefused) {
  struct Case {
    const char* name;
    Bytes dib;
  };
  const Case cases[] = {
      {"40-byte header", Padded(InfoHeader({2, 2, 24}), 16)},
      {"core header", Padded(CoreHeader(2, 2, 24), 16)},
      {"124-byte header, pixels one byte short",
       Padded(InfoHeader({2, 2, 24, BI_RGB, 0, 0, sizeof(BITMAPV5HEADER)}),
              15)},
      {"56-byte header, alpha bit fields",
       Padded(InfoHeader({2, 2, 32, 6, 0, 0, 56}), 16)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Narrowed(c.dib), Bytes{}) << c.name;
  }
  EXPECT_EQ(NarrowToInfoHeader(nullptr), nullptr);
}

}  // namespace
