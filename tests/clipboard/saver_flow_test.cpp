// The saver's flow run through every outcome, with a stand-in clipboard and
// reporter and real files: the exit status, what the user is told, in order,
// and what the file holds afterwards. The stand-ins also check, at each step,
// the order the user relies on: the file is emptied before the clipboard is
// looked at, the clipboard is let go before any box and before anything is
// written, a PNG is decoded only after that, and the file is held during a
// clipboard box but emptied and closed before a file report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dib_fixtures.h"
#include "framework/document.h"
#include "save_clipboard.h"

namespace {

// What a run did, as the clipboard and the user saw it.
struct FlowRun {
  std::string path;
  bool diskFile;  // the output is a disk file whose state can be looked at
  bool clipboardOpen = false;
  std::vector<std::string> journal;
  std::vector<HGLOBAL> copies;  // every block handed to the flow
};

// "absent", "empty", or the size of the file at `path`.
std::string FileState(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
    return "absent";
  }
  if (data.nFileSizeLow == 0 && data.nFileSizeHigh == 0) return "empty";
  return std::to_string(data.nFileSizeLow) + " bytes";
}

// What the clipboard offers. A PNG stands in as bytes that are not looked at:
// what its decoding gives is the offer's.
enum class Offer {
  kNothing,
  kBitmap,
  kPngDecoded,      // decodes to the case's bitmap
  kPngUndecodable,  // the decoder refuses it
  kPngNoDecoder,    // no decoder can be had
};

class FakeClipboard : public ClipboardSource {
 public:
  FakeClipboard(FlowRun& run, bool opens, Offer offer, const Bytes& dib)
      : run_(run), opens_(opens), offer_(offer), dib_(dib) {}

  bool Open() override {
    Note("open clipboard");
    run_.clipboardOpen = opens_;
    return opens_;
  }

  ClipboardPicture TakePicture() override {
    Note("take picture");
    EXPECT_TRUE(run_.clipboardOpen) << "the picture is taken from a closed "
                                       "clipboard";
    if (offer_ == Offer::kNothing) return {};
    if (offer_ != Offer::kBitmap) return {Keep(BlockWith({0x89, 'P'})), true};
    // An empty list of bytes stands for a clipboard block of no bytes.
    return {Keep(dib_.empty() ? GlobalAlloc(GMEM_MOVEABLE, 0)
                              : BlockWith(dib_)),
            false};
  }

  void Close() override {
    Note("close clipboard");
    run_.clipboardOpen = false;
  }

  PngDecoding DecodePng(HGLOBAL png, HGLOBAL* dib) override {
    Note("decode png");
    EXPECT_FALSE(run_.clipboardOpen) << "a PNG decoded on the open clipboard";
    EXPECT_EQ(BlockBytes(png), Bytes({0x89, 'P'}));
    switch (offer_) {
      case Offer::kPngDecoded:
        *dib = Keep(BlockWith(dib_));
        return PngDecoding::kDecoded;
      case Offer::kPngUndecodable:
        return PngDecoding::kUndecodable;
      default:
        return PngDecoding::kUnavailable;
    }
  }

 private:
  // Every block handed to the flow must be freed by it.
  HGLOBAL Keep(HGLOBAL block) {
    run_.copies.push_back(block);
    return block;
  }

  // Journals `event`. Until the clipboard is let go the file holds nothing:
  // it was emptied before the clipboard was opened, and nothing is written
  // while the clipboard is open.
  void Note(const char* event) {
    run_.journal.push_back(event);
    if (run_.diskFile) {
      EXPECT_EQ(FileState(run_.path), "empty") << "at " << event;
    }
  }

  FlowRun& run_;
  bool opens_;
  Offer offer_;
  Bytes dib_;
};

class FakeReporter : public SaveReporter {
 public:
  explicit FakeReporter(FlowRun& run) : run_(run) {}

  void ShowClipboardTrouble(const char* text) override {
    run_.journal.push_back(std::string("box: ") + text);
    EXPECT_FALSE(run_.clipboardOpen) << "a box while the clipboard is open";
    if (run_.diskFile) {
      EXPECT_TRUE(FileHeldByAnother(run_.path))
          << "the file was closed before the clipboard box";
    }
  }

  void ReportFileTrouble(const std::string& path, const CFileException& error,
                         BOOL saving, UINT promptId) override {
    run_.journal.push_back(
        "report: " +
        SaveLoadExceptionText(path.c_str(), &error, saving, promptId));
    EXPECT_FALSE(run_.clipboardOpen) << "a report while the clipboard is open";
    if (run_.diskFile) {
      EXPECT_FALSE(FileHeldByAnother(run_.path))
          << "the file is still held while its report is up";
      EXPECT_EQ(FileState(run_.path), "empty")
          << "the file is emptied only after its report";
    }
  }

 private:
  FlowRun& run_;
};

// A file object whose close fails after the bytes were handed over, as on a
// share or a disk over its quota that stores the data only at close.
class FileFailingToClose : public CFile {
 public:
  explicit FileFailingToClose(const std::string& path) : path_(path) {}
  void Close() override {
    CFile::Close();
    throw CFileException(CFileException::diskFull, ERROR_DISK_FULL,
                         path_.c_str());
  }

 private:
  std::string path_;
};

// Where the flow is told to save.
enum class Output {
  kNoPath,
  kMissingFolder,
  kOldFile,     // a file holding older contents
  kFullDevice,  // Wine's Z:\dev\full: every write fails for lack of space
};

// What the file must hold after the run.
enum class After { kAbsent, kEmpty, kBitmapFile, kDevice };

std::string WithPath(std::string text, const std::string& path) {
  const std::string mark = "<path>";
  const size_t at = text.find(mark);
  if (at != std::string::npos) text.replace(at, mark.size(), path);
  return text;
}

// A 2 x 2, 24-bit bitmap whose stored image size is already right, and the
// bitmap file the writer makes of it.
const Bytes kDib = Concat(
    {InfoHeader({2, 2, 24, BI_RGB, 0, 16}),
     {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0, 0,  // bottom row, padded
      0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0, 0, 0}});
const Bytes kBitmapFile = Concat({{'B', 'M'}, Dwords({70, 0, 54}), kDib});

struct FlowCase {
  const char* name;
  Output output;
  bool clipboardOpens;
  Offer offer;
  Bytes dib;  // what the clipboard offers, when it offers a bitmap
  bool closeFails;
  int status;
  std::vector<std::string> journal;  // "<path>" stands for the output path
  After after;
};

TEST(SaverFlow, EveryOutcomeHasItsStatusReportsAndFile) {
  const std::vector<std::string> taken = {"open clipboard", "take picture",
                                          "close clipboard"};
  const std::vector<std::string> takenNothing = {
      "open clipboard", "take picture", "close clipboard",
      "box: Clipboard error!"};
  const std::vector<std::string> diskFull = {
      "open clipboard", "take picture", "close clipboard",
      "report: The file <path> could not be written: the disk is full."};
  const std::vector<std::string> decoded = {
      "open clipboard", "take picture", "close clipboard", "decode png"};
  const std::vector<std::string> noDecoder = {
      "open clipboard", "take picture", "close clipboard", "decode png",
      "box: Clipboard error!"};
  const FlowCase cases[] = {
      {"no path", Output::kNoPath, true, Offer::kBitmap, kDib, false,
       kOutputNotOpened,
       {"report: The file could not be opened: no file name was given."},
       After::kAbsent},
      {"missing folder", Output::kMissingFolder, true, Offer::kBitmap, kDib,
       false, kOutputNotOpened,
       {"report: The file <path> could not be opened: the folder does not "
        "exist, or the name is not valid."},
       After::kAbsent},
      {"clipboard held by another program", Output::kOldFile, false,
       Offer::kBitmap, kDib, false, kClipboardNotOpened,
       {"open clipboard", "box: Clipboard opening error!"}, After::kEmpty},
      {"no bitmap on the clipboard", Output::kOldFile, true, Offer::kNothing,
       {}, false, kNoBitmap, takenNothing, After::kEmpty},
      {"clipboard block of no bytes", Output::kOldFile, true, Offer::kBitmap,
       {}, false, kNoBitmap, takenNothing, After::kEmpty},
      {"12-byte core header refused", Output::kOldFile, true, Offer::kBitmap,
       Padded(CoreHeader(2, 2, 24), 16), false, kBitmapRefused, taken,
       After::kEmpty},
      {"write fails on a full device", Output::kFullDevice, true,
       Offer::kBitmap, kDib, false, kWriteFailed, diskFull, After::kDevice},
      {"close fails after a good write", Output::kOldFile, true,
       Offer::kBitmap, kDib, true, kWriteFailed, diskFull, After::kEmpty},
      {"bitmap saved over an older file", Output::kOldFile, true,
       Offer::kBitmap, kDib, false, kBitmapSaved, taken, After::kBitmapFile},
      {"PNG decoded and saved", Output::kOldFile, true, Offer::kPngDecoded,
       kDib, false, kBitmapSaved, decoded, After::kBitmapFile},
      {"PNG that does not decode refused", Output::kOldFile, true,
       Offer::kPngUndecodable, {}, false, kBitmapRefused, decoded,
       After::kEmpty},
      {"PNG with no decoder to be had", Output::kOldFile, true,
       Offer::kPngNoDecoder, {}, false, kNoBitmap, noDecoder, After::kEmpty},
      {"decoded PNG fails to write", Output::kFullDevice, true,
       Offer::kPngDecoded, kDib, false, kWriteFailed,
       {"open clipboard", "take picture", "close clipboard", "decode png",
        "report: The file <path> could not be written: the disk is full."},
       After::kDevice},
  };

  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string missingFolderPath =
      std::string(temp) + "save_flow_no_such_folder_" +
      std::to_string(GetCurrentProcessId()) + "\\saved.bmp";

  for (const FlowCase& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFile oldFile("save_flow");
    oldFile.Fill({'o', 'l', 'd'});
    FlowRun run;
    switch (c.output) {
      case Output::kNoPath: run.path = ""; break;
      case Output::kMissingFolder: run.path = missingFolderPath; break;
      case Output::kOldFile: run.path = oldFile.path(); break;
      case Output::kFullDevice: run.path = "Z:\\dev\\full"; break;
    }
    run.diskFile = c.output == Output::kOldFile;

    FakeClipboard clipboard(run, c.clipboardOpens, c.offer, c.dib);
    FakeReporter reporter(run);
    FileFailingToClose failingFile(run.path);
    CFile plainFile;
    CFile& file = c.closeFails ? failingFile : plainFile;
    const int status = SaveClipboardToFile(run.path, file, clipboard, reporter);

    EXPECT_EQ(status, c.status);
    std::vector<std::string> journal;
    for (const std::string& entry : c.journal) {
      journal.push_back(WithPath(entry, run.path));
    }
    EXPECT_EQ(run.journal, journal);
    switch (c.after) {
      case After::kAbsent:
        EXPECT_EQ(FileState(run.path), "absent");
        break;
      case After::kEmpty:
        EXPECT_EQ(FileState(run.path), "empty");
        break;
      case After::kBitmapFile:
        EXPECT_EQ(oldFile.Contents(), kBitmapFile);
        break;
      case After::kDevice:
        break;  // a device keeps nothing to look at
    }
    for (HGLOBAL copy : run.copies) {
      EXPECT_EQ(GlobalFlags(copy), UINT(GMEM_INVALID_HANDLE))
          << "a block handed to the flow was not freed";
    }
  }
}

}  // namespace
