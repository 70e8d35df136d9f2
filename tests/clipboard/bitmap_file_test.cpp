// Bitmap files written and read back through the file layer: the file
// header's numbers for each kind of bitmap, the refusals, the round trip, and
// write failures raised by the file object.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "bitmap_file.h"
#include "bitmap_file_reader.h"
#include "dib_fixtures.h"

namespace {

// Reads the 32-bit field at `offset` in the platform's byte order; a field running past the end
// reads as 0, so a short file fails the comparison rather than reading past the vector.
DWORD DwordAt(const Bytes& bytes, size_t offset) {
  DWORD value = 0;
  if (offset + sizeof value <= bytes.size())
    std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

WORD WordAt(const Bytes& bytes, size_t offset) {
  WORD value = 0;
  if (offset + sizeof value <= bytes.size())
    std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// modeCreate empties a file that already exists, as CreatingEmptiesAnExistingFile checks, and
// shareExclusive keeps any other opener out while the test writes.
constexpr UINT kCreateForWriting =
    CFile::modeCreate | CFile::shareExclusive | CFile::modeReadWrite;

// ---------------------------------------------------------------------------
// What the writer puts in the file

struct WriterCase {
  const char* name;
  Bytes dib;
  SIZE_T spareBytes;  // allocated after the bitmap, never written
  DWORD fileSize;     // bfSize, and the file's length
  DWORD bitsOffset;   // bfOffBits
  DWORD sizeImage;    // biSizeImage in the file and in the caller's block
};

// Expected numbers follow the layout of a 14-byte file header, a 40-byte info header, the colour
// table and the pixels. For 8-bit 10 x 10, 10-byte rows pad to 12, giving 120; colours-used 0
// means 256 table entries of 1024 bytes, so bits start at 14 + 40 + 1024 = 1078 and the file is
// 1078 + 120 = 1198.
TEST(WriteBitmapFile, FileHeaderAndDibForEachKindOfBitmap) {
  const WriterCase cases[] = {
      {"24-bit 100 x 100", Padded(InfoHeader({100, 100, 24}), 30000), 0, 30054,
       54, 30000},
      {"8-bit 10 x 10, colours-used 0", Padded(InfoHeader({10, 10, 8}), 1024 + 120),
       0, 1198, 1078, 120},
      {"1-bit 33 x 2", Padded(InfoHeader({33, 2, 1}), 8 + 16), 0, 78, 62, 16},
      {"1-bit 33 x 2 in a larger block", Padded(InfoHeader({33, 2, 1}), 8 + 16, 0x5A),
       50, 78, 62, 16},
      {"RLE8 keeps its stored image size",
       Padded(InfoHeader({100, 100, 8, BI_RLE8, 0, 5000}), 1024 + 5000), 0, 6078,
       1078, 5000},
      {"compression 0 gets the computed size over a stale one",
       Padded(InfoHeader({2, 2, 24, BI_RGB, 0, 12345}), 16), 0, 70, 54, 16},
      {"24-bit with colours-used 20", Padded(InfoHeader({2, 2, 24, BI_RGB, 20}), 80 + 16),
       0, 150, 134, 16},
      // The three masks lie between header and pixels.
      {"32-bit bit fields 3 x 2", Padded(InfoHeader({3, 2, 32, BI_BITFIELDS}), 12 + 24),
       0, 90, 66, 24},
      {"16-bit 5-6-5 bit fields 3 x 2",
       Padded(InfoHeader({3, 2, 16, BI_BITFIELDS}), 12 + 16), 0, 82, 66, 16},
      {"top-down 24-bit 100 x 100", Padded(InfoHeader({100, -100, 24}), 30000), 0,
       30054, 54, 30000},
  };
  for (const WriterCase& c : cases) {
    TemporaryFile path("writer");
    // The 1-bit case with 50 spare bytes still expects a 78-byte file, so the writer sizes the
    // file by the bitmap, not by the block.
    HGLOBAL dib = BlockWith(c.dib, c.spareBytes);
    CFile file;
    ASSERT_TRUE(file.Open(path.path(), kCreateForWriting)) << c.name;
    EXPECT_EQ(WriteBitmapFile(dib, file), TRUE) << c.name;
    file.Close();

    const Bytes written = path.Contents();
    // Read after the write because the writer is expected to leave the image size it wrote in the
    // caller's block too, as the stale 12345 replaced by 16 shows.
    const Bytes block = BlockBytes(dib);
    ASSERT_EQ(written.size(), c.fileSize) << c.name;
    // The file header: the 'BM' type, bfSize at offset 2, two reserved words at 6 and 8, and
    // bfOffBits at 10.
    EXPECT_EQ(written[0], 'B') << c.name;
    EXPECT_EQ(written[1], 'M') << c.name;
    EXPECT_EQ(DwordAt(written, 2), c.fileSize) << c.name;
    EXPECT_EQ(WordAt(written, 6), 0) << c.name;
    EXPECT_EQ(WordAt(written, 8), 0) << c.name;
    EXPECT_EQ(DwordAt(written, 10), c.bitsOffset) << c.name;
    // biSizeImage sits 20 bytes into the info header, which starts right after the 14-byte file
    // header.
    EXPECT_EQ(DwordAt(written, 14 + 20), c.sizeImage) << c.name << ": in the file";
    EXPECT_EQ(DwordAt(block, 20), c.sizeImage) << c.name << ": in the block";
    EXPECT_TRUE(std::equal(written.begin() + 14, written.end(), block.begin()))
        << c.name << ": the file after its header is the start of the block";
    EXPECT_EQ(LockCount(dib), 0u) << c.name;
    GlobalFree(dib);
  }
}

TEST(WriteBitmapFile, RefusesWithoutWritingOrChangingTheBlock) {
  struct Case {
    const char* name;
    Bytes dib;  // empty: see `handle`
    enum { kBlock, kNull, kEmptyBlock } handle;
  };
  // A 2 x 2 24-bit bitmap has 6-byte rows padded to 8, so 16 pixel bytes; the stale size 777 lets
  // the unchanged-block check catch a refused write that still fixed the size.
  const Bytes header = InfoHeader({2, 2, 24, BI_RGB, 0, 777});
  // Colours-used 1000 asks for 4000 table bytes where only 4 follow; the masks case needs 12 + 24
  // bytes but has 24; a width of 0x40000000 at 32 bits makes a row of 0x100000000 bytes, which is
  // 0 in 32 bits.
  const Case cases[] = {
      {"null handle", {}, Case::kNull},
      {"block of no bytes, which cannot be locked", {}, Case::kEmptyBlock},
      {"core header", Padded(CoreHeader(2, 2, 24), 16), Case::kBlock},
      {"108-byte header", Padded(InfoHeader({2, 2, 24, BI_RGB, 0, 0, 108}), 16),
       Case::kBlock},
      {"124-byte header", Padded(InfoHeader({2, 2, 24, BI_RGB, 0, 0, 124}), 16),
       Case::kBlock},
      {"block shorter than its header", Bytes(header.begin(), header.begin() + 20),
       Case::kBlock},
      {"pixels one byte short", Padded(header, 15), Case::kBlock},
      {"bit-field masks missing", Padded(InfoHeader({3, 2, 32, BI_BITFIELDS}), 24),
       Case::kBlock},
      {"RLE image size past the block",
       Padded(InfoHeader({4, 4, 8, BI_RLE8, 0, 5000}), 1024 + 100), Case::kBlock},
      {"colours-used past the block", Padded(InfoHeader({1, 1, 24, BI_RGB, 1000}), 4),
       Case::kBlock},
      {"height of INT_MIN", Padded(InfoHeader({1, INT_MIN, 24}), 4), Case::kBlock},
      {"width of -1", Padded(InfoHeader({-1, 1, 24}), 4), Case::kBlock},
      {"rows that wrap 32 bits", Padded(InfoHeader({0x40000000, 4, 32}), 4),
       Case::kBlock},
  };
  // Content planted beforehand, so any write at all, even a partial one, shows up as a changed
  // file.
  const Bytes previous = {'k', 'e', 'e', 'p'};
  for (const Case& c : cases) {
    TemporaryFile path("refused");
    path.Fill(previous);
    // kNull passes no handle; kEmptyBlock passes a real zero-byte moveable block, which is not
    // null yet holds nothing to lock.
    HGLOBAL dib = c.handle == Case::kNull       ? nullptr
                  : c.handle == Case::kEmptyBlock ? GlobalAlloc(GMEM_MOVEABLE, 0)
                                                  : BlockWith(c.dib);
    CFile file;
    ASSERT_TRUE(file.Open(path.path(), CFile::modeReadWrite)) << c.name;
    EXPECT_EQ(WriteBitmapFile(dib, file), FALSE) << c.name;
    file.Close();
    EXPECT_EQ(path.Contents(), previous) << c.name;
    if (dib) {
      EXPECT_EQ(BlockBytes(dib), c.dib) << c.name << ": the block changed";
      EXPECT_EQ(LockCount(dib), 0u) << c.name;
      GlobalFree(dib);
    }
  }
}

// The writer takes the check's verdict: what it refuses leaves the file and
// the block as they were; a sound bitmap with a 40-byte header is written
// whole.
TEST(WriteBitmapFile, WritesExactlyTheBitmapsTheCheckAccepts) {
  const Bytes previous = {'k', 'e', 'e', 'p'};
  for (const CheckedBlock& c : CheckedBlocks()) {
    SCOPED_TRACE(c.name);
    // Only a sound bitmap behind a 40-byte header counts as writable; a sound core or longer
    // header must be refused just like a faulty bitmap.
    const bool writable = c.fault == DibFault::kSound &&
                          DwordAt(c.dib, 0) == sizeof(BITMAPINFOHEADER);
    TemporaryFile path("checked");
    path.Fill(previous);
    HGLOBAL dib = BlockWith(c.dib);
    CFile file;
    ASSERT_TRUE(file.Open(path.path(), CFile::modeReadWrite));
    EXPECT_EQ(WriteBitmapFile(dib, file), writable ? TRUE : FALSE);
    file.Close();
    const Bytes written = path.Contents();
    if (writable) {
      // BlockWith allocates no spare here, so the file is the 14-byte file header plus exactly the
      // block.
      EXPECT_EQ(written.size(), 14 + c.dib.size());
    } else {
      EXPECT_EQ(written, previous);
      EXPECT_EQ(BlockBytes(dib), c.dib) << "the block changed";
    }
    EXPECT_EQ(LockCount(dib), 0u);
    GlobalFree(dib);
  }
}

// ---------------------------------------------------------------------------
// Reading back

TEST(ReadBitmapFile, GivesBackTheWrittenDibFollowedByFourteenZeroBytes) {
  for (const BitmapVariant& v : BitmapVariants()) {
    TemporaryFile path("round_trip");
    HGLOBAL dib = BlockWith(v.dib);
    CFile file;
    ASSERT_TRUE(file.Open(path.path(), kCreateForWriting)) << v.name;
    ASSERT_EQ(WriteBitmapFile(dib, file), TRUE) << v.name;
    file.Close();
    const Bytes written = BlockBytes(dib);  // with the stored image size

    ASSERT_TRUE(file.Open(path.path(), CFile::modeRead)) << v.name;
    HGLOBAL read = ReadBitmapFile(file);
    file.Close();
    ASSERT_NE(read, nullptr) << v.name;
    // The read block is as long as the whole file, 14 bytes more than the DIB, and those trailing
    // 14 bytes are expected to be zero.
    EXPECT_EQ(BlockBytes(read), Padded(written, 14)) << v.name;
    EXPECT_EQ(LockCount(read), 0u) << v.name;
    GlobalFree(read);
    GlobalFree(dib);
  }
}

TEST(ReadBitmapFile, TakesOnlyFilesThatBeginWithAFileHeader) {
  struct Case {
    const char* name;
    Bytes contents;
    bool read;
  };
  // A 13-byte file is one short of a file header; only an exact upper-case 'BM' is taken as the
  // type word.
  const Case cases[] = {
      {"empty file", {}, false},
      {"13 bytes", Padded({'B', 'M'}, 11), false},
      {"wrong type word", Padded({'M', 'B'}, 40), false},
      {"lower-case type word", Padded({'b', 'm'}, 40), false},
      {"exactly a file header", Padded({'B', 'M'}, 12, 0x77), true},
  };
  for (const Case& c : cases) {
    TemporaryFile path("reader");
    path.Fill(c.contents);
    CFile file;
    ASSERT_TRUE(file.Open(path.path(), CFile::modeRead)) << c.name;
    HGLOBAL read = ReadBitmapFile(file);
    EXPECT_EQ(read != nullptr, c.read) << c.name;
    if (read) {
      // A file of just a header gives a 14-byte block of zeros even though the header's other
      // bytes are 0x77, so the header itself is not copied into the block.
      EXPECT_EQ(BlockBytes(read), Bytes(14, 0)) << c.name;
      GlobalFree(read);
    }
  }
}

TEST(ReadBitmapFile, ReadsFromThePositionButSizesByTheWholeFile) {
  // Three bytes before the file header: the body then falls 3 bytes short
  // of the file's length less 14.
  TemporaryFile path("positioned");
  // The file is 3 + 14 + 10 = 27 bytes; sized by the whole file the body should be 27 - 14 = 13
  // bytes, but only 10 follow the header, so the read fails.
  path.Fill(Concat({{'x', 'y', 'z'}, Padded({'B', 'M'}, 12), Bytes(10, 0x42)}));
  CFile file;
  ASSERT_TRUE(file.Open(path.path(), CFile::modeRead));
  BYTE skipped[3];
  ASSERT_EQ(file.Read(skipped, sizeof skipped), 3u);
  EXPECT_EQ(ReadBitmapFile(file), nullptr);
}

// ---------------------------------------------------------------------------
// Failures raised by the file object

TEST(BitmapFileErrors, AWriteFailurePassesOnWithTheBlockUnlocked) {
  struct Case {
    const char* name;
    const char* path;  // null: a temporary file
    UINT flags;
    int cause;
    LONG osError;
  };
  // Under Wine drive Z: is the Linux root, so this path is the device that reports a full disk on
  // every write.
  const Case cases[] = {
      {"file opened for reading only", nullptr, CFile::modeRead,
       CFileException::accessDenied, ERROR_ACCESS_DENIED},
      {"full device", "Z:\\dev\\full", CFile::modeWrite, CFileException::diskFull,
       ERROR_DISK_FULL},
  };
  const BitmapVariant v = BitmapVariants().front();
  for (const Case& c : cases) {
    TemporaryFile temporary("refuses_writes");
    temporary.Fill({});
    const char* path = c.path ? c.path : temporary.path();
    CFile file;
    if (!file.Open(path, c.flags)) {
      ADD_FAILURE() << c.name << ": cannot open " << path;
      continue;
    }
    HGLOBAL dib = BlockWith(v.dib);
    try {
      WriteBitmapFile(dib, file);
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const CFileException& e) {
      EXPECT_EQ(e.cause, c.cause) << c.name;
      EXPECT_EQ(e.osError, c.osError) << c.name;
      EXPECT_EQ(e.fileName, path) << c.name;
    }
    // The block must end up unlocked even though the write left by an exception.
    EXPECT_EQ(LockCount(dib), 0u) << c.name;
    GlobalFree(dib);
  }
}

TEST(BitmapFileErrors, AReadFailurePassesOn) {
  TemporaryFile path("write_only");
  // Long enough to hold a file header; the handle is write-only, so the first read must throw
  // access denied.
  path.Fill(Padded({'B', 'M'}, 40));
  CFile file;
  ASSERT_TRUE(file.Open(path.path(), CFile::modeWrite));
  try {
    ReadBitmapFile(file);
    ADD_FAILURE() << "no exception";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.cause, CFileException::accessDenied);
  }
}

// A failed open returns FALSE and tells why in the exception object.
TEST(CFileOpen, RecordsTheCauseTheSystemErrorAndTheName) {
  TemporaryFile held("held");
  held.Fill({1});
  CFile holder;
  // An exclusive open by a second CFile makes the later create fail with a sharing violation.
  ASSERT_TRUE(holder.Open(held.path(), CFile::modeRead | CFile::shareExclusive));
  // Appending to the held file's name gives a folder that does not exist and a file that does not
  // exist.
  const std::string missingFolder = std::string(held.path()) + "_none\\a.bmp";
  const std::string missingFile = std::string(held.path()) + "_none";
  struct Case {
    const char* name;
    std::string path;
    UINT flags;
    int cause;
    LONG osError;
  };
  const Case cases[] = {
      {"folder that does not exist", missingFolder, kCreateForWriting,
       CFileException::badPath, ERROR_PATH_NOT_FOUND},
      {"file that does not exist", missingFile, CFile::modeRead,
       CFileException::fileNotFound, ERROR_FILE_NOT_FOUND},
      {"file held by another opener", held.path(), kCreateForWriting,
       CFileException::sharingViolation, ERROR_SHARING_VIOLATION},
  };
  for (const Case& c : cases) {
    CFile file;
    CFileException error;
    // A fresh exception object starts with no cause and osError -1, so the checks below show that
    // Open filled them in.
    EXPECT_EQ(error.cause, CFileException::none);
    EXPECT_EQ(error.osError, -1);
    EXPECT_EQ(file.Open(c.path.c_str(), c.flags, &error), FALSE) << c.name;
    EXPECT_EQ(error.cause, c.cause) << c.name;
    EXPECT_EQ(error.osError, c.osError) << c.name;
    EXPECT_EQ(error.fileName, c.path) << c.name;
  }
  // An empty path opens nothing either.
  CFile file;
  CFileException error;
  EXPECT_EQ(file.Open("", kCreateForWriting, &error), FALSE);
  EXPECT_NE(error.cause, CFileException::none);
}

TEST(CFileOpen, CreatingEmptiesAnExistingFile) {
  TemporaryFile path("emptied");
  path.Fill(Bytes(100, 9));
  CFile file;
  // Creating truncates: the 100 bytes written before are gone as soon as the file is open.
  ASSERT_TRUE(file.Open(path.path(), kCreateForWriting));
  EXPECT_EQ(file.GetLength(), 0u);
  file.Close();
  EXPECT_TRUE(path.Contents().empty());
}

}  // namespace
