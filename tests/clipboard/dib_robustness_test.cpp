// Malformed blocks, hand-made and random, through the writer and every
// helper that takes a block: none may crash, leave a lock behind, change a
// block it refuses, or write more than the block holds.
#include <gtest/gtest.h>

#include <climits>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include "bitmap_file.h"
#include "dib.h"
#include "dib_fixtures.h"

namespace {

// A 16 x 16 memory device context to paint on.
class Surface {
 public:
  Surface() {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(dc_, 16, 16);
    previous_ = SelectObject(dc_, bitmap_);
  }
  ~Surface() {
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  HDC dc() const { return dc_; }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ previous_;
};

// Runs one block through everything and checks what must hold for any block.
// `what` names the block in failure messages.
void ExerciseBlock(HGLOBAL dib, const std::string& what, const Surface& surface,
                   const char* path) {
  const Bytes before = BlockBytes(dib);
  const SIZE_T blockBytes = GlobalSize(dib);

  HGLOBAL copy = DuplicateGlobalBlock(dib);
  ASSERT_NE(copy, nullptr) << what;
  EXPECT_EQ(BlockBytes(copy), before) << what;
  GlobalFree(copy);

  CPalette palette;
  MakeDibPalette(dib, &palette);
  EXPECT_EQ(LockCount(dib), 0u) << what << ": MakeDibPalette";

  // Paint with the bitmap's own size, clamped, both copied and stretched.
  LONG width = 16, height = 16;
  if (before.size() >= 12) {
    width = std::min<LONG>(16, std::max<LONG>(1, DibPixelWidth(before.data())));
    height = std::min<LONG>(16, std::max<LONG>(1, DibPixelHeight(before.data())));
  }
  const RECT source = {0, 0, width, height};
  const RECT copied = {0, 0, width, height};
  const RECT stretched = {0, 0, 16, 16};
  DrawDibToDevice(surface.dc(), copied, dib, source, &palette);
  DrawDibToDevice(surface.dc(), stretched, dib, source, nullptr);
  EXPECT_EQ(LockCount(dib), 0u) << what << ": DrawDibToDevice";
  EXPECT_EQ(BlockBytes(dib), before) << what << ": painting changed the block";

  CFile file;
  ASSERT_TRUE(file.Open(path, CFile::modeCreate | CFile::modeReadWrite)) << what;
  const BOOL written = WriteBitmapFile(dib, file);
  const ULONGLONG length = file.GetLength();
  file.Close();
  EXPECT_EQ(LockCount(dib), 0u) << what << ": WriteBitmapFile";
  const Bytes after = BlockBytes(dib);
  if (!written) {
    EXPECT_EQ(length, 0u) << what << ": refused, yet wrote";
    EXPECT_EQ(after, before) << what << ": refused, yet changed the block";
    return;
  }
  ASSERT_GE(length, 14u + 40u) << what;
  ASSERT_LE(length, 14u + blockBytes) << what << ": wrote more than the block holds";
  // Apart from the stored image size, the block is as it was.
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + 20, before.begin()) &&
              std::equal(after.begin() + 24, after.end(), before.begin() + 24))
      << what;

  // What was written reads back whole.
  ASSERT_TRUE(file.Open(path, CFile::modeRead)) << what;
  HGLOBAL read = ReadBitmapFile(file);
  file.Close();
  ASSERT_NE(read, nullptr) << what;
  const Bytes readBack = BlockBytes(read);
  GlobalFree(read);
  ASSERT_EQ(readBack.size(), length) << what;
  EXPECT_TRUE(std::equal(readBack.begin(), readBack.end() - 14, after.begin()))
      << what;
}

TEST(MalformedBlocks, HandMadeOnesAreRefusedOrHandledWithinTheBlock) {
  const Bytes info = InfoHeader({2, 2, 24});
  const Bytes longInfo = InfoHeader({1, 1, 8, BI_RGB, 0, 0, 124});
  struct Case {
    const char* name;
    Bytes dib;  // empty: a movable block of no bytes
  };
  const Case cases[] = {
      {"block of no bytes", {}},
      {"3 bytes", {40, 0, 0}},
      {"size field alone", {40, 0, 0, 0}},
      {"info header cut at 39 bytes", Bytes(info.begin(), info.begin() + 39)},
      {"core header cut at 11 bytes", Bytes(info.begin(), info.begin() + 11)},
      {"124-byte header in 100 bytes", Bytes(longInfo.begin(), longInfo.begin() + 100)},
      {"size field 0xFFFFFFFF", Padded(InfoHeader({1, 1, 8, BI_RGB, 0, 0, 0xFFFFFFFF}), 200)},
      {"size field 0", Padded(InfoHeader({1, 1, 8, BI_RGB, 0, 0, 0}), 200)},
      {"size field 64", Padded(InfoHeader({1, 1, 24, BI_RGB, 0, 0, 64}), 200)},
      {"colours-used 0xFFFFFFFF", Padded(InfoHeader({1, 1, 8, BI_RGB, 0xFFFFFFFF}), 2000)},
      {"colours-used 0x10000 on 8 bits", Padded(InfoHeader({1, 1, 8, BI_RGB, 0x10000}), 4)},
      {"colours-used 0x10000 on 24 bits", Padded(InfoHeader({1, 1, 24, BI_RGB, 0x10000}), 4)},
      {"height INT_MIN", Padded(InfoHeader({1, INT_MIN, 24}), 64)},
      {"width INT_MIN", Padded(InfoHeader({INT_MIN, 1, 24}), 64)},
      {"width and height INT_MAX", Padded(InfoHeader({INT_MAX, INT_MAX, 32}), 64)},
      {"zero width", Padded(InfoHeader({0, 5, 24}), 64)},
      {"zero height", Padded(InfoHeader({5, 0, 24}), 64)},
      {"RLE8 size 0xFFFFFFFF", Padded(InfoHeader({4, 4, 8, BI_RLE8, 0, 0xFFFFFFFF}), 2000)},
      {"RLE8 stream of noise", Padded(InfoHeader({9, 7, 8, BI_RLE8, 2, 64}), 8 + 64, 0xC3)},
      {"RLE8 stream without an end", Padded(InfoHeader({9, 7, 8, BI_RLE8, 2, 6}),
                                            8 + 6, 0x01)},
      {"RLE4 on an 8-bit header", Padded(InfoHeader({4, 4, 8, BI_RLE4, 0, 16}), 1024 + 16)},
      {"bit fields on 24 bits", Padded(InfoHeader({2, 2, 24, BI_BITFIELDS}), 12 + 16)},
      {"JPEG compression", Padded(InfoHeader({4, 4, 0, BI_JPEG, 0, 30}), 30)},
      {"bit count 65535", Padded(InfoHeader({1, 1, 0xFFFF}), 400)},
      {"core header, 8 bits, table cut short", Padded(CoreHeader(4, 4, 8), 500)},
      {"core header 0xFFFF x 0xFFFF", Padded(CoreHeader(0xFFFF, 0xFFFF, 24), 100)},
  };
  Surface surface;
  TemporaryFile path("malformed");
  for (const Case& c : cases) {
    HGLOBAL dib = c.dib.empty() ? GlobalAlloc(GMEM_MOVEABLE, 0) : BlockWith(c.dib);
    ExerciseBlock(dib, c.name, surface, path.path());
    GlobalFree(dib);
  }
}

// Random blocks of two kinds: random bytes under header fields drawn mostly
// from values that break size arithmetic; and plausible bitmaps in blocks a
// few bytes shorter or longer than they need, to probe the boundary.
class RandomBlocks {
 public:
  explicit RandomBlocks(unsigned seed) : random_(seed) {}

  Bytes Next() { return random_() % 2 ? Hostile() : NearlySound(); }

 private:
  DWORD Below(DWORD limit) { return static_cast<DWORD>(random_() % limit); }
  DWORD Pick(std::initializer_list<DWORD> values) {
    if (random_() % 5 == 0) return static_cast<DWORD>(random_());
    return *(values.begin() + random_() % values.size());
  }
  Bytes Noise(size_t count) {
    Bytes bytes(count);
    for (BYTE& b : bytes) b = static_cast<BYTE>(random_());
    return bytes;
  }
  static void Put(Bytes& bytes, size_t offset, DWORD value) {
    std::memcpy(&bytes[offset], &value, sizeof value);
  }
  static void PutWord(Bytes& bytes, size_t offset, DWORD value) {
    const WORD word = static_cast<WORD>(value);
    std::memcpy(&bytes[offset], &word, sizeof word);
  }

  Bytes Hostile() {
    const DWORD ranges[] = {4, 12, 40, 130, 1200, 6000};
    Bytes bytes = Noise(Below(ranges[Below(6)] + 1));
    Bytes header(40, 0);
    const DWORD size = Pick({12, 40, 40, 40, 108, 124, 0, 39, 64, 0xFFFFFFFF});
    Put(header, 0, size);
    if (size == 12) {
      PutWord(header, 4, Pick({0, 1, 3, 16, 255, 0xFFFF}));
      PutWord(header, 6, Pick({0, 1, 3, 16, 255, 0xFFFF}));
      PutWord(header, 8, 1);
      PutWord(header, 10, Pick({1, 4, 8, 24, 0, 32}));
    } else {
      Put(header, 4, Pick({0, 1, 3, 7, 100, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 0x80000000}));
      Put(header, 8, Pick({0, 1, 3, 7, 100, 0xFFFFFFFF, 0xFFFFFFFD, 0x80000000, 0x7FFFFFFF}));
      PutWord(header, 12, 1);
      PutWord(header, 14, Pick({0, 1, 2, 4, 8, 16, 24, 32, 48}));
      Put(header, 16, Pick({BI_RGB, BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS, BI_JPEG, BI_PNG, 6}));
      const DWORD blockBytes = static_cast<DWORD>(bytes.size());
      Put(header, 20, Pick({0, 1, 16, blockBytes / 2, blockBytes, 0x7FFFFFFF, 0xFFFFFFFF}));
      Put(header, 32, Pick({0, 0, 1, 2, 16, 256, 300, 0xFFFF, 0x10000, 0x10014, 0xFFFFFFFF}));
    }
    const size_t fields = std::min<size_t>(bytes.size(), size == 12 ? 12 : 40);
    std::memcpy(bytes.data(), header.data(), fields);
    return bytes;
  }

  Bytes NearlySound() {
    const WORD depths[] = {1, 4, 8, 16, 24, 32};
    const WORD bitCount = depths[Below(6)];
    const LONG width = static_cast<LONG>(Below(20)) + 1;
    const LONG height = static_cast<LONG>(Below(41)) - 20;
    const bool fields = (bitCount == 16 || bitCount == 32) && Below(2);
    const bool runLength = bitCount == 8 && Below(3) == 0;
    const DWORD colorsUsed = Below(3) ? 0 : Below(300);
    const DWORD headerBytes = Below(4) ? 40 : (Below(2) ? 108 : 124);
    const DWORD rle = Below(200);
    Bytes header = InfoHeader({width, height, bitCount,
                               fields ? DWORD{BI_BITFIELDS} : runLength ? DWORD{BI_RLE8} : BI_RGB,
                               colorsUsed, runLength ? rle : 0, headerBytes});
    const DWORD entries = colorsUsed ? colorsUsed : bitCount <= 8 ? 1u << bitCount : 0;
    const DWORD rows = static_cast<DWORD>(height < 0 ? -height : height);
    const DWORD image = runLength ? rle : (bitCount * width + 31) / 32 * 4 * rows;
    const DWORD needed = (fields && headerBytes == 40 ? 12 : 0) + 4 * entries + image;
    const long slack = static_cast<long>(Below(25)) - 8;
    const long tail = std::max(0L, static_cast<long>(needed) + slack);
    return Concat({header, Noise(static_cast<size_t>(tail))});
  }

  std::mt19937 random_;
};

TEST(MalformedBlocks, RandomOnesAreRefusedOrHandledWithinTheBlock) {
  constexpr unsigned kSeed = 20240611;
  constexpr int kBlocks = 3000;
  RandomBlocks blocks(kSeed);
  Surface surface;
  TemporaryFile path("random");
  int written = 0;
  for (int n = 0; n < kBlocks; ++n) {
    const Bytes bytes = blocks.Next();
    HGLOBAL dib = bytes.empty() ? GlobalAlloc(GMEM_MOVEABLE, 0) : BlockWith(bytes);
    const std::string what = "random block " + std::to_string(n) + " of seed " +
                             std::to_string(kSeed) + " (" +
                             std::to_string(bytes.size()) + " bytes)";
    ExerciseBlock(dib, what, surface, path.path());
    written += !path.Contents().empty();
    GlobalFree(dib);
    if (HasFailure()) break;
  }
  std::printf("%d of %d random blocks were written\n", written, kBlocks);
  // Worth something only if a fair share was sound enough to be written.
  EXPECT_GT(written, kBlocks / 5) << "only " << written << " blocks were written";
}

}  // namespace
