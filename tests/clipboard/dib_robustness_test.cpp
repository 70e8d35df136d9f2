// Malformed blocks, hand-made and random, through the check, the writer, the
// narrowing of longer headers and every helper that takes a block: none may
// read outside the block, crash, leave a lock behind, change a block it
// refuses, write more than the block holds, or hand GDI a bitmap or a
// rectangle the check refuses.
//
// Each block lies flush against a no-access page, ending where the page
// begins (hand-made blocks, and every fourth random one, also beginning where
// one ends), so that a read past either end faults at once instead of passing
// unseen. The helpers take movable block
// handles, and the system's blocks lie wherever its heap puts them; so this
// program points its own imports of the global-memory functions at stand-ins
// that answer for one such placed block and pass every other handle on.
//
// Usage: dib_robustness_test SAMPLE_FOLDER [gtest flags]. A sample of the
// bitmaps the writer accepted is written into SAMPLE_FOLDER for ImageMagick
// to decode (check_robustness_sample.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "bitmap_file.h"
#include "bitmap_file_reader.h"
#include "dib.h"
#include "dib_fixtures.h"
#include "dib_painting.h"
#include "dib_narrowing.h"
#include "pixel_canvas.h"

namespace {

// ---------------------------------------------------------------------------
// Blocks flush against a no-access page

enum class Placement {
  kEndsAtNoAccessPage,     // its last byte is the one before a no-access page
  kStartsAfterNoAccessPage,  // its first byte is the one after one
};

const char* PlacementName(Placement placement) {
  return placement == Placement::kEndsAtNoAccessPage
             ? "ending at a no-access page"
             : "starting after a no-access page";
}

// Read-write pages between two no-access pages; one block at a time is placed
// against either of them.
class FencedArea {
 public:
  static constexpr SIZE_T kCapacity = 128 * 1024;

  FencedArea() {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    page_ = system.dwPageSize;
    base_ = static_cast<BYTE*>(VirtualAlloc(nullptr, kCapacity + 2 * page_,
                                            MEM_RESERVE | MEM_COMMIT,
                                            PAGE_READWRITE));
    DWORD previous;
    VirtualProtect(base_, page_, PAGE_NOACCESS, &previous);
    VirtualProtect(base_ + page_ + kCapacity, page_, PAGE_NOACCESS, &previous);
  }
  ~FencedArea() { VirtualFree(base_, 0, MEM_RELEASE); }
  FencedArea(const FencedArea&) = delete;
  FencedArea& operator=(const FencedArea&) = delete;

  bool Valid() const { return base_ != nullptr; }

  // Copies `bytes` against the chosen fence and returns their first byte.
  BYTE* Place(const Bytes& bytes, Placement placement) const {
    BYTE* first = placement == Placement::kEndsAtNoAccessPage
                      ? base_ + page_ + kCapacity - bytes.size()
                      : base_ + page_;
    if (!bytes.empty()) std::memcpy(first, bytes.data(), bytes.size());
    return first;
  }

  bool InFence(const BYTE* at) const {
    return (at >= base_ && at < base_ + page_) ||
           (at >= base_ + page_ + kCapacity && at < base_ + 2 * page_ + kCapacity);
  }

  // A value no handle of the system's heap takes: the first fence's address.
  HGLOBAL Handle() const { return reinterpret_cast<HGLOBAL>(base_); }

 private:
  SIZE_T page_ = 0;
  BYTE* base_ = nullptr;
};

// The one placed block the stand-ins answer for.
struct PlacedBlock {
  HGLOBAL handle = nullptr;
  BYTE* first = nullptr;
  SIZE_T bytes = 0;
  UINT locks = 0;
  bool unlockedTooOften = false;
  std::string what;  // named in the report of a fault
};
PlacedBlock placed;
const FencedArea* fence = nullptr;

using LockFunction = LPVOID(WINAPI*)(HGLOBAL);
using UnlockFunction = BOOL(WINAPI*)(HGLOBAL);
using SizeFunction = SIZE_T(WINAPI*)(HGLOBAL);
using FlagsFunction = UINT(WINAPI*)(HGLOBAL);
LockFunction systemLock;
UnlockFunction systemUnlock;
SizeFunction systemSize;
FlagsFunction systemFlags;

LPVOID WINAPI PlacedLock(HGLOBAL block) {
  if (block != placed.handle) return systemLock(block);
  ++placed.locks;
  return placed.first;
}

BOOL WINAPI PlacedUnlock(HGLOBAL block) {
  if (block != placed.handle) return systemUnlock(block);
  if (placed.locks == 0) {
    placed.unlockedTooOften = true;
    return FALSE;
  }
  --placed.locks;
  return placed.locks != 0;
}

SIZE_T WINAPI PlacedSize(HGLOBAL block) {
  return block == placed.handle ? placed.bytes : systemSize(block);
}

UINT WINAPI PlacedFlags(HGLOBAL block) {
  return block == placed.handle ? placed.locks : systemFlags(block);
}

// Points this program's import of KERNEL32's `name` at `replacement`; returns
// the function it pointed at before, or null when the program imports no
// such function.
void* RedirectImport(const char* name, void* replacement) {
  BYTE* image = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(
           image + imports.VirtualAddress);
       library->Name != 0; ++library) {
    if (lstrcmpiA(reinterpret_cast<const char*>(image + library->Name),
                  "kernel32.dll") != 0) {
      continue;
    }
    auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
        image + library->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(image + library->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(
          image + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) {
        continue;
      }
      DWORD protection;
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function,
                     PAGE_READWRITE, &protection);
      void* previous = reinterpret_cast<void*>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection,
                     &protection);
      return previous;
    }
  }
  return nullptr;
}

// The first bytes of the placed block, for a report that ends the program.
[[noreturn]] void PrintPlacedBlockAndEnd() {
  std::fprintf(stderr, "block:");
  for (SIZE_T i = 0; i < std::min<SIZE_T>(placed.bytes, 64); ++i) {
    std::fprintf(stderr, " %02X", placed.first[i]);
  }
  std::fprintf(stderr, "\n");
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 3);
  ExitProcess(3);
}

// A read or write of a fence names the block and the offset, then ends the
// program: what follows a wild read proves nothing.
LONG WINAPI ReportFenceFault(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
  if (record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION || !fence) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const BYTE* at = reinterpret_cast<const BYTE*>(record.ExceptionInformation[1]);
  if (!fence->InFence(at)) return EXCEPTION_CONTINUE_SEARCH;
  std::fprintf(stderr,
               "FAULT: %s of byte %ld from the first byte of %s (%lu bytes)\n",
               record.ExceptionInformation[0] ? "write" : "read",
               static_cast<long>(at - placed.first), placed.what.c_str(),
               static_cast<unsigned long>(placed.bytes));
  PrintPlacedBlockAndEnd();
  return EXCEPTION_CONTINUE_SEARCH;
}

// The painting under way, named when the program breaks down inside GDI.
RECT paintedDestination;
RECT paintedSource;
bool painting = false;

// A fault that nothing handles names the block (and the rectangles, while
// painting) and ends the program at once, rather than waiting for a
// debugger.
LONG WINAPI ReportUnhandledFault(EXCEPTION_POINTERS* exception) {
  std::fprintf(stderr, "FAULT: exception %08lX with %s\n",
               exception->ExceptionRecord->ExceptionCode, placed.what.c_str());
  if (painting) {
    std::fprintf(stderr, "painting {%ld, %ld, %ld, %ld} from {%ld, %ld, %ld, %ld}\n",
                 paintedDestination.left, paintedDestination.top,
                 paintedDestination.right, paintedDestination.bottom,
                 paintedSource.left, paintedSource.top, paintedSource.right,
                 paintedSource.bottom);
  }
  PrintPlacedBlockAndEnd();
}

// Sets up the fenced area and the stand-ins once for the whole program.
class FencedBlocks : public ::testing::Environment {
 public:
  void SetUp() override {
    fence = &area_;
    ASSERT_TRUE(area_.Valid()) << "no memory for the fenced area";
    systemLock = reinterpret_cast<LockFunction>(
        RedirectImport("GlobalLock", reinterpret_cast<void*>(PlacedLock)));
    systemUnlock = reinterpret_cast<UnlockFunction>(
        RedirectImport("GlobalUnlock", reinterpret_cast<void*>(PlacedUnlock)));
    systemSize = reinterpret_cast<SizeFunction>(
        RedirectImport("GlobalSize", reinterpret_cast<void*>(PlacedSize)));
    systemFlags = reinterpret_cast<FlagsFunction>(
        RedirectImport("GlobalFlags", reinterpret_cast<void*>(PlacedFlags)));
    ASSERT_TRUE(systemLock && systemUnlock && systemSize && systemFlags)
        << "the global-memory imports were not found";
    AddVectoredExceptionHandler(1, ReportFenceFault);
    SetUnhandledExceptionFilter(ReportUnhandledFault);
  }

  // The handle of `bytes`, placed against a fence.
  static HGLOBAL Place(const Bytes& bytes, Placement placement, std::string what) {
    placed.handle = fence->Handle();
    placed.first = fence->Place(bytes, placement);
    placed.bytes = bytes.size();
    placed.locks = 0;
    placed.unlockedTooOften = false;
    placed.what = std::move(what) + ", " + PlacementName(placement);
    return placed.handle;
  }

 private:
  FencedArea area_;
};

// ---------------------------------------------------------------------------
// What must hold for any block

// A 16 x 16 32-bit memory surface whose pixels can be compared directly.
class Surface : public PixelCanvas {
 public:
  static constexpr int kSide = 16;

  Surface() : PixelCanvas(kSide, kSide) {}

  // Fills the pixels with a colour no bitmap here paints and sets a mode
  // DrawDibToDevice never leaves, so that any touch shows.
  void Mark() {
    Fill(kMark);
    SetStretchBltMode(dc(), BLACKONWHITE);
  }
  bool Untouched() const {
    const uint32_t* pixels = FlushedBits();
    return GetStretchBltMode(dc()) == BLACKONWHITE &&
           std::all_of(pixels, pixels + kSide * kSide,
                       [](uint32_t p) { return p == kMark; });
  }

 private:
  static constexpr uint32_t kMark = 0x00FE01FD;
};

// A rectangle GDI could take: each side above 0 and within 32-bit sizes.
bool Paintable(const RECT& r) {
  const LONGLONG width = LONGLONG{r.right} - r.left;
  const LONGLONG height = LONGLONG{r.bottom} - r.top;
  return width > 0 && width <= INT_MAX && height > 0 && height <= INT_MAX;
}

// Rectangles of every sort: edges drawn mostly from values that break size
// arithmetic, and now and then a source the size of the destination, so
// that the unscaled copy is tried too.
class RandomRectangles {
 public:
  explicit RandomRectangles(std::mt19937& random) : random_(random) {}

  RECT Next() {
    return {Edge(), Edge(), Edge(), Edge()};
  }
  RECT SameSizeAs(const RECT& r) {
    const LONG left = Edge();
    const LONG top = Edge();
    const LONGLONG right = LONGLONG{left} + (LONGLONG{r.right} - r.left);
    const LONGLONG bottom = LONGLONG{top} + (LONGLONG{r.bottom} - r.top);
    if (right < INT_MIN || right > INT_MAX || bottom < INT_MIN || bottom > INT_MAX) {
      return Next();
    }
    return {left, top, static_cast<LONG>(right), static_cast<LONG>(bottom)};
  }

 private:
  LONG Edge() {
    static const LONG edges[] = {INT_MIN, INT_MIN + 1, -(1 << 26), -(1 << 26) + 1,
                                 -(1 << 25), -65536, -17, -1, 0, 1, 2, 3, 15, 16,
                                 17, 65535, 1 << 25, (1 << 26) - 1, 1 << 26,
                                 INT_MAX - 1, INT_MAX};
    if (random_() % 4 == 0) return static_cast<LONG>(random_());
    return edges[random_() % (sizeof edges / sizeof edges[0])];
  }
  std::mt19937& random_;
};

// Runs one placed block through everything; `file` is open for writing and
// reading at `path`. Returns whether the writer wrote it.
bool ExerciseBlock(HGLOBAL dib, Surface& surface, CFile& file, const char* path,
                   RandomRectangles* rectangles) {
  const std::string& what = placed.what;
  const Bytes before = BlockBytes(dib);
  const SIZE_T blockBytes = before.size();
  DibExtent extent = {};
  const DibFault fault = CheckDib(placed.first, blockBytes, &extent);
  const bool sound = fault == DibFault::kSound;

  HGLOBAL copy = DuplicateGlobalBlock(dib);
  EXPECT_NE(copy, nullptr) << what;
  if (copy) {
    EXPECT_EQ(BlockBytes(copy), before) << what;
    GlobalFree(copy);
  }

  CPalette palette;
  const BOOL madePalette = MakeDibPalette(dib, &palette);
  if (!sound) {
    EXPECT_EQ(madePalette, FALSE) << what << ": refused (" << fault << ")";
  }

  // Paint with the bitmap's own size, clamped, both copied and stretched; then
  // with arbitrary rectangles.
  LONG width = Surface::kSide, height = Surface::kSide;
  if (sound) {
    width = std::min<LONG>(width, DibPixelWidth(placed.first));
    height = std::min<LONG>(height, std::abs(DibPixelHeight(placed.first)));
  }
  struct Painting {
    RECT destination;
    RECT source;
  };
  std::vector<Painting> paintings = {
      {{0, 0, width, height}, {0, 0, width, height}},
      {{0, 0, Surface::kSide, Surface::kSide}, {0, 0, width, height}},
  };
  if (rectangles) {
    const RECT destination = rectangles->Next();
    paintings.push_back({destination, rectangles->Next()});
    paintings.push_back({destination, rectangles->SameSizeAs(destination)});
  }
  for (const Painting& p : paintings) {
    surface.Mark();
    paintedDestination = p.destination;
    paintedSource = p.source;
    painting = true;
    const int lines = DrawDibToDevice(surface.dc(), p.destination, dib, p.source,
                                      madePalette ? &palette : nullptr);
    painting = false;
    if (!sound || !Paintable(p.destination) || !Paintable(p.source)) {
      EXPECT_EQ(lines, 0) << what;
      EXPECT_TRUE(surface.Untouched())
          << what << ": painted, the bitmap " << fault << ", rectangles {"
          << p.destination.left << ", " << p.destination.top << ", "
          << p.destination.right << ", " << p.destination.bottom << "} from {"
          << p.source.left << ", " << p.source.top << ", " << p.source.right
          << ", " << p.source.bottom << "}";
    }
  }
  EXPECT_EQ(BlockBytes(dib), before) << what << ": the helpers changed the block";

  file.SetLength(0);
  const BOOL written = WriteBitmapFile(dib, file);
  const ULONGLONG length = file.GetLength();
  const Bytes after = BlockBytes(dib);
  EXPECT_EQ(written != FALSE, sound && extent.headerBytes == 40)
      << what << ": the writer disagrees with the check (" << fault << ")";
  EXPECT_EQ(placed.locks, 0u) << what << ": a lock was left";
  EXPECT_FALSE(placed.unlockedTooOften) << what << ": unlocked more than locked";
  if (!written) {
    EXPECT_EQ(length, 0u) << what << ": refused, yet wrote";
    EXPECT_EQ(after, before) << what << ": refused, yet changed the block";
    return false;
  }
  EXPECT_EQ(length, 14u + extent.totalBytes) << what;
  // Apart from the stored image size, the block is as it was.
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + 20, before.begin()) &&
              std::equal(after.begin() + 24, after.end(), before.begin() + 24))
      << what;

  // What was written reads back whole.
  CFile reader;
  if (!reader.Open(path, CFile::modeRead | CFile::shareDenyNone)) {
    ADD_FAILURE() << what << ": cannot read the file back";
    return true;
  }
  HGLOBAL read = ReadBitmapFile(reader);
  reader.Close();
  EXPECT_NE(read, nullptr) << what;
  if (read) {
    const Bytes readBack = BlockBytes(read);
    GlobalFree(read);
    EXPECT_EQ(readBack.size(), length) << what;
    EXPECT_TRUE(readBack.size() == length &&
                std::equal(readBack.begin(), readBack.end() - 14, after.begin()))
        << what << ": read back differs";
  }
  return true;
}

// Narrows one placed block, which must give a new block exactly when the
// check accepts the block with a header longer than 40 bytes, leave the
// placed block as it was, and give a bitmap the writer takes: one the check
// accepts, with a 40-byte header. Returns the narrowed block, the caller's,
// or null.
HGLOBAL ExerciseNarrowing(HGLOBAL dib) {
  const std::string& what = placed.what;
  const Bytes before = BlockBytes(dib);
  DibExtent extent = {};
  const DibFault fault = CheckDib(placed.first, before.size(), &extent);
  const bool narrowable =
      fault == DibFault::kSound && extent.headerBytes > sizeof(BITMAPINFOHEADER);

  HGLOBAL narrowed = NarrowToInfoHeader(dib);
  EXPECT_EQ(narrowed != nullptr, narrowable)
      << what << ": narrowed or not against the check (" << fault << ")";
  EXPECT_EQ(placed.locks, 0u) << what << ": the narrowing left a lock";
  EXPECT_EQ(BlockBytes(dib), before) << what << ": the narrowing changed it";
  if (!narrowed) return nullptr;

  const Bytes bytes = BlockBytes(narrowed);
  DibExtent narrowedExtent = {};
  EXPECT_EQ(CheckDib(bytes.data(), bytes.size(), &narrowedExtent),
            DibFault::kSound)
      << what << ": narrowed into a bitmap the check refuses";
  EXPECT_EQ(narrowedExtent.headerBytes, sizeof(BITMAPINFOHEADER)) << what;
  return narrowed;
}

// The file every block is written to, emptied before each.
class ScratchFile {
 public:
  explicit ScratchFile(const char* tag) : path_(tag) {
    opened_ = file_.Open(path_.path(), CFile::modeCreate | CFile::modeReadWrite |
                                           CFile::shareDenyNone) != FALSE;
  }
  bool opened() const { return opened_; }
  CFile& file() { return file_; }
  const char* path() const { return path_.path(); }

 private:
  TemporaryFile path_;  // removed after the file object has closed it
  CFile file_;
  bool opened_ = false;
};

// ---------------------------------------------------------------------------
// Hand-made blocks

TEST(MalformedBitmapBlocks, HandMadeOnesAreRefusedOrHandledWithinTheBlock) {
  const Bytes info = InfoHeader({2, 2, 24});
  struct Case {
    const char* name;
    Bytes dib;
  };
  std::vector<Case> cases = {
      {"block of no bytes", {}},
      {"size field alone", {40, 0, 0, 0}},
      {"size field 108 alone", {108, 0, 0, 0}},
      {"size field 12 alone", {12, 0, 0, 0}},
      {"core header cut at 11 bytes", Bytes(info.begin(), info.begin() + 11)},
      {"colours-used 0xFFFFFFFF", Padded(InfoHeader({1, 1, 8, BI_RGB, 0xFFFFFFFF}), 2000)},
      {"colours-used 0x10000 on 24 bits", Padded(InfoHeader({1, 1, 24, BI_RGB, 0x10000}), 4)},
      {"width and height INT_MAX", Padded(InfoHeader({INT_MAX, INT_MAX, 32}), 64)},
      {"RLE8 size 0xFFFFFFFF", Padded(InfoHeader({4, 4, 8, BI_RLE8, 0, 0xFFFFFFFF}), 2000)},
      {"RLE8 stream of noise", Padded(InfoHeader({9, 7, 8, BI_RLE8, 2, 64}), 8 + 64, 0xC3)},
      {"RLE8 stream without an end",
       Padded(InfoHeader({9, 7, 8, BI_RLE8, 2, 6}), 8 + 6, 0x01)},
      {"RLE4 stream of noise", Padded(InfoHeader({9, 7, 4, BI_RLE4, 0, 64}), 64 + 64, 0x5A)},
      {"core header, 8 bits, table cut short", Padded(CoreHeader(4, 4, 8), 500)},
  };
  for (const CheckedBlock& c : CheckedBlocks()) cases.push_back({c.name, c.dib});

  Surface surface;
  ScratchFile scratch("hand_made");
  ASSERT_TRUE(scratch.opened());
  for (const Case& c : cases) {
    for (Placement placement : {Placement::kEndsAtNoAccessPage,
                                Placement::kStartsAfterNoAccessPage}) {
      HGLOBAL dib = FencedBlocks::Place(c.dib, placement, c.name);
      ExerciseBlock(dib, surface, scratch.file(), scratch.path(), nullptr);
      if (HGLOBAL narrowed = ExerciseNarrowing(dib)) {
        GlobalFree(narrowed);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Random blocks

// A block and whether its pixel bytes follow the rules of its header (indices
// within the colour table, run-length streams well formed): such a block,
// once written, must decode in another program too.
struct RandomBlock {
  Bytes bytes;
  bool decodablePixels;
};

// Random blocks of two kinds: random bytes under header fields drawn mostly
// from values that break the check's rules and size arithmetic; and plausible
// bitmaps with well-formed pixels in blocks a few bytes shorter or longer
// than they need, to probe the boundary.
class RandomBlocks {
 public:
  explicit RandomBlocks(std::mt19937& random) : random_(random) {}

  RandomBlock Next() {
    if (random_() % 2) return {Hostile(), false};
    return NearlySound();
  }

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
  // A 16-bit field from the same lists of values as the 32-bit ones.
  static void PutWord(Bytes& bytes, size_t offset, DWORD value) {
    ::PutWord(bytes, offset, static_cast<WORD>(value));
  }

  Bytes Hostile() {
    const DWORD ranges[] = {4, 12, 40, 130, 1200, 6000};
    Bytes bytes = Noise(Below(ranges[Below(6)] + 1));
    Bytes header(40, 0);
    const DWORD size = Pick({12, 40, 40, 40, 52, 56, 108, 124, 0, 39, 64, 0xFFFFFFFF});
    PutDword(header, 0, size);
    if (size == 12) {
      PutWord(header, 4, Pick({0, 1, 3, 16, 255, 0xFFFF}));
      PutWord(header, 6, Pick({0, 1, 3, 16, 255, 0xFFFF}));
      PutWord(header, 8, Pick({1, 1, 1, 0, 2}));
      PutWord(header, 10, Pick({1, 4, 8, 24, 0, 16, 32}));
    } else {
      PutDword(header, 4, Pick({0, 1, 3, 7, 100, 0xFFFF, 0x10000, 0x7FFFFFFF, 0xFFFFFFFF,
                                0x80000000}));
      PutDword(header, 8, Pick({0, 1, 3, 7, 100, 0x7FFF, 0xFFFFFFFF, 0xFFFFFFFD,
                                0x80000000, 0x7FFFFFFF}));
      PutWord(header, 12, Pick({1, 1, 1, 0, 2}));
      PutWord(header, 14, Pick({0, 1, 2, 4, 8, 16, 24, 32, 48}));
      PutDword(header, 16, Pick({BI_RGB, BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS, BI_JPEG,
                                 BI_PNG, 6, 7}));
      const DWORD blockBytes = static_cast<DWORD>(bytes.size());
      PutDword(header, 20, Pick({0, 1, 16, blockBytes / 2, blockBytes, 0x7FFFFFFF,
                                 0xFFFFFFFF}));
      PutDword(header, 32, Pick({0, 0, 1, 2, 16, 17, 256, 257, 300, 0xFFFF, 0x10000,
                                 0x10014, 0xFFFFFFFF}));
    }
    const size_t fields = std::min<size_t>(bytes.size(), size == 12 ? 12 : 40);
    std::memcpy(bytes.data(), header.data(), fields);
    return bytes;
  }

  // Pixel rows whose indices stay below `entries`, packed from the high bits
  // (drawn row by row, left to right).
  Bytes IndexedRows(int width, int rows, int bitCount, DWORD entries) {
    return PackRows(width, rows, bitCount, true,
                    [&](int, int) { return Below(entries); });
  }

  // A well-formed run-length stream, bottom row first: runs and absolute
  // stretches that cover each row, the end of each line, the end of the
  // bitmap.
  Bytes RunLengthStream(int width, int rows, int bitCount, DWORD entries) {
    Bytes stream;
    const auto pair = [&]() {
      const DWORD a = Below(entries);
      const DWORD b = Below(entries);
      return static_cast<BYTE>(bitCount == 8 ? a : (a << 4 | b));
    };
    for (int row = 0; row < rows; ++row) {
      int x = 0;
      while (x < width) {
        const int count = static_cast<int>(std::min<DWORD>(Below(6) + 1, width - x));
        if (count >= 3 && Below(2)) {
          // Absolute: a zero, the count, the pixels, padded to a whole word.
          stream.push_back(0);
          stream.push_back(static_cast<BYTE>(count));
          const int bytes = bitCount == 8 ? count : (count + 1) / 2;
          for (int i = 0; i < bytes; ++i) stream.push_back(pair());
          if (bytes % 2) stream.push_back(0);
        } else {
          stream.push_back(static_cast<BYTE>(count));
          stream.push_back(pair());
        }
        x += count;
      }
      stream.push_back(0);
      stream.push_back(row + 1 == rows ? 1 : 0);
    }
    return stream;
  }

  RandomBlock NearlySound() {
    const WORD depths[] = {1, 4, 8, 16, 24, 32};
    const DWORD longerHeaders[] = {52, 56, 108, 124};
    const DWORD headerBytes = Below(8) == 0 ? 12 : Below(4) ? 40 : longerHeaders[Below(4)];
    const bool core = headerBytes == 12;
    const WORD bitCount = core ? depths[Below(3)] : depths[Below(6)];
    const LONG width = static_cast<LONG>(Below(20)) + 1;
    LONG height = static_cast<LONG>(Below(20)) + 1;
    const bool fields = !core && (bitCount == 16 || bitCount == 32) && Below(2);
    const bool runLength = !core && (bitCount == 8 || bitCount == 4) && Below(3) == 0;
    if (!runLength && Below(3) == 0) height = -height;
    const DWORD colorsUsed = core || Below(3) ? 0 : Below(bitCount <= 8 ? 1u << bitCount : 300) + 1;
    const DWORD entries = colorsUsed ? colorsUsed : bitCount <= 8 ? 1u << bitCount : 0;
    const DWORD rows = static_cast<DWORD>(std::abs(height));

    Bytes pixels;
    if (runLength) {
      pixels = RunLengthStream(width, static_cast<int>(rows), bitCount, entries);
    } else if (bitCount <= 8) {
      pixels = IndexedRows(width, static_cast<int>(rows), bitCount, entries);
    } else {
      pixels = Noise((bitCount * width + 31) / 32 * 4 * rows);
    }
    const DWORD compression = fields ? DWORD{BI_BITFIELDS}
                              : runLength ? (bitCount == 8 ? DWORD{BI_RLE8} : DWORD{BI_RLE4})
                                          : DWORD{BI_RGB};
    // Bit-field masks, with an alpha mask in every other header that has
    // room for one, and the pixels noise: translucent, most likely.
    const bool alpha = fields && headerBytes >= 56 && Below(2);
    const DWORD fieldMasks[4] = {
        bitCount == 16 ? (alpha ? 0x7C00u : 0xF800u) : 0xFF0000u,
        bitCount == 16 ? (alpha ? 0x03E0u : 0x07E0u) : 0xFF00u,
        bitCount == 16 ? 0x001Fu : 0xFFu,
        alpha ? (bitCount == 16 ? 0x8000u : 0xFF000000u) : 0u};
    InfoHeaderFields info = {width, height, bitCount, compression, colorsUsed,
                             runLength ? static_cast<DWORD>(pixels.size()) : 0,
                             headerBytes};
    if (fields) {
      info.redMask = fieldMasks[0];
      info.greenMask = fieldMasks[1];
      info.blueMask = fieldMasks[2];
      info.alphaMask = fieldMasks[3];
    }
    const Bytes header = core ? CoreHeader(static_cast<WORD>(width),
                                           static_cast<WORD>(rows), bitCount)
                              : InfoHeader(info);
    Bytes masks;
    if (fields && headerBytes == 40) {
      masks = Dwords({fieldMasks[0], fieldMasks[1], fieldMasks[2]});
    }
    Bytes table = Noise(entries * (core ? 3 : 4));
    Bytes block = Concat({header, masks, table, pixels});
    // A few bytes short of the bitmap, or a few to spare.
    const long slack = static_cast<long>(Below(25)) - 8;
    if (slack < 0) {
      block.resize(block.size() - std::min<size_t>(block.size(), static_cast<size_t>(-slack)));
    } else {
      block = Concat({block, Noise(static_cast<size_t>(slack))});
    }
    return {block, true};
  }

  std::mt19937& random_;
};

// Where the writer's accepted bitmaps are sampled for ImageMagick: the
// folder named on the command line.
std::string sampleFolder;

// Writes every so many accepted, decodable bitmaps into the sample folder
// with a manifest line "file width height" each. Bitmaps larger than 256 x
// 256 stay out: ImageMagick's resource policy, not the file, would decide
// those.
class AcceptedSample {
 public:
  static constexpr int kStride = 97;
  static constexpr int kMostFiles = 400;

  AcceptedSample() {
    if (sampleFolder.empty()) return;
    CreateDirectoryA(sampleFolder.c_str(), nullptr);
    // Binary, so that the lines end as the Linux script reads them.
    manifest_ = std::fopen((sampleFolder + "/manifest.txt").c_str(), "wb");
  }
  ~AcceptedSample() {
    if (manifest_) std::fclose(manifest_);
  }
  AcceptedSample(const AcceptedSample&) = delete;
  AcceptedSample& operator=(const AcceptedSample&) = delete;

  bool ready() const { return sampleFolder.empty() || manifest_; }
  int files() const { return files_; }

  void Offer(HGLOBAL dib, int blockNumber) {
    const LONG width = DibPixelWidth(placed.first);
    const LONG height = std::abs(DibPixelHeight(placed.first));
    if (!manifest_ || files_ >= kMostFiles || width > 256 || height > 256 ||
        ++offered_ % kStride != 0) {
      return;
    }
    const std::string name = "block_" + std::to_string(blockNumber) + ".bmp";
    CFile file;
    if (!file.Open((sampleFolder + "/" + name).c_str(),
                   CFile::modeCreate | CFile::modeWrite)) {
      ADD_FAILURE() << "cannot create " << name << " in " << sampleFolder;
      return;
    }
    EXPECT_EQ(WriteBitmapFile(dib, file), TRUE) << name;
    file.Close();
    std::fprintf(manifest_, "%s %ld %ld\n", name.c_str(), width, height);
    ++files_;
  }

 private:
  FILE* manifest_ = nullptr;
  int offered_ = 0;
  int files_ = 0;
};

TEST(MalformedBitmapBlocks, RandomOnesAreRefusedOrHandledWithinTheBlock) {
  constexpr unsigned kSeed = 20240611;
  constexpr int kBlocks = 100000;
  std::mt19937 random(kSeed);
  RandomBlocks blocks(random);
  RandomRectangles rectangles(random);
  Surface surface;
  ScratchFile scratch("random");
  ASSERT_TRUE(scratch.opened());
  AcceptedSample sample;
  ASSERT_TRUE(sample.ready()) << "cannot write the sample's manifest in " << sampleFolder;

  int written = 0;
  for (int n = 0; n < kBlocks; ++n) {
    const RandomBlock block = blocks.Next();
    const std::string what = "random block " + std::to_string(n) + " of seed " +
                             std::to_string(kSeed) + " (" +
                             std::to_string(block.bytes.size()) + " bytes)";
    // Every block ending at a fence; every fourth also starting after one.
    const Placement placements[] = {Placement::kEndsAtNoAccessPage,
                                    Placement::kStartsAfterNoAccessPage};
    const int placementCount = n % 4 == 0 ? 2 : 1;
    for (int p = 0; p < placementCount; ++p) {
      HGLOBAL dib = FencedBlocks::Place(block.bytes, placements[p], what);
      const bool accepted =
          ExerciseBlock(dib, surface, scratch.file(), scratch.path(), &rectangles);
      HGLOBAL narrowed = ExerciseNarrowing(dib);
      if (p == 0 && (accepted || narrowed)) {
        ++written;
        if (block.decodablePixels) sample.Offer(accepted ? dib : narrowed, n);
      }
      if (narrowed) GlobalFree(narrowed);
    }
    if (HasFailure()) break;
  }
  std::printf("%d of %d random blocks were written, as they are or narrowed; "
              "%d sampled for ImageMagick\n",
              written, kBlocks, sample.files());
  // Worth something only if a fair share was sound enough to be written.
  EXPECT_GT(written, kBlocks / 5) << "only " << written << " blocks were written";
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) sampleFolder = argv[1];
  ::testing::AddGlobalTestEnvironment(new FencedBlocks);
  return RUN_ALL_TESTS();
}
