// The saver's flow run through every outcome, with a stand-in clipboard and
// reporter and real files: the exit status, which blocks are copied, what
// the user is told, in order, and what the file holds afterwards. The
// stand-ins also check, at each step, the order the user relies on: the file
// is emptied before the clipboard is looked at, the clipboard is let go
// before any box and before anything is written, a PNG is decoded only after
// that, and the file is held during a clipboard box but emptied and closed
// before a file report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dib_fixtures.h"
#include "framework/document.h"
#include "message_box_reporter.h"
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

// A block the clipboard offers, in the order it lists them. A PNG stands in
// as bytes that are not looked at: what its decoding gives is the case's.
struct Offer {
  PictureFormat format;
  Bytes bytes;  // none: a block of no bytes
};

const char* FormatName(PictureFormat format) {
  switch (format) {
    case PictureFormat::kDib: return "CF_DIB";
    case PictureFormat::kDibV5: return "CF_DIBV5";
    case PictureFormat::kPng: return "PNG";
  }
  return "?";
}

const Bytes kPngStandIn = {0x89, 'P'};

class FakeClipboard : public ClipboardSource {
 public:
  FakeClipboard(FlowRun& run, bool opens, const std::vector<Offer>& offers,
                PngDecoding decoding, const Bytes& decoded)
      : run_(run),
        opens_(opens),
        offers_(offers),
        decoding_(decoding),
        decoded_(decoded) {}

  bool Open() override {
    Note("open clipboard");
    run_.clipboardOpen = opens_;
    return opens_;
  }

  std::vector<PictureFormat> Formats() override {
    EXPECT_TRUE(run_.clipboardOpen) << "formats listed on a closed clipboard";
    std::vector<PictureFormat> formats;
    for (const Offer& offer : offers_) formats.push_back(offer.format);
    return formats;
  }

  HGLOBAL Copy(PictureFormat format) override {
    Note((std::string("copy ") + FormatName(format)).c_str());
    EXPECT_TRUE(run_.clipboardOpen) << "a block copied from a closed "
                                       "clipboard";
    for (const Offer& offer : offers_) {
      if (offer.format != format) continue;
      return Keep(offer.bytes.empty() ? GlobalAlloc(GMEM_MOVEABLE, 0)
                                      : BlockWith(offer.bytes));
    }
    ADD_FAILURE() << "a format the clipboard does not offer was copied";
    return nullptr;
  }

  void Close() override {
    Note("close clipboard");
    run_.clipboardOpen = false;
  }

  PngDecoding DecodePng(HGLOBAL png, HGLOBAL* dib) override {
    Note("decode png");
    EXPECT_FALSE(run_.clipboardOpen) << "a PNG decoded on the open clipboard";
    EXPECT_EQ(BlockBytes(png), kPngStandIn);
    if (decoding_ == PngDecoding::kDecoded) *dib = Keep(BlockWith(decoded_));
    return decoding_;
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
  std::vector<Offer> offers_;
  PngDecoding decoding_;
  Bytes decoded_;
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
                         BOOL saving) override {
    run_.journal.push_back(
        "report: " + SaveLoadExceptionText(path.c_str(), &error, saving,
                                           FileTroublePrompt(saving)));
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
const Bytes kPixels = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0, 0,  // bottom row
                       0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0, 0, 0};
const Bytes kDib = Concat({InfoHeader({2, 2, 24, BI_RGB, 0, 16}), kPixels});
const Bytes kBitmapFile = Concat({{'B', 'M'}, Dwords({70, 0, 54}), kDib});

// The same picture behind a 124-byte header: narrowed, the same file.
const Bytes kLongHeaderDib =
    Concat({InfoHeader({2, 2, 24, BI_RGB, 0, 16, sizeof(BITMAPV5HEADER)}),
            kPixels});

// A 2 x 1 picture with alpha behind a 124-byte bit-field header, and the
// 32-bit file with straight alpha that it becomes.
InfoHeaderFields AlphaFields() {
  InfoHeaderFields fields = {2, 1, 32, BI_BITFIELDS};
  fields.headerBytes = sizeof(BITMAPV5HEADER);
  fields.redMask = 0x00FF0000;
  fields.greenMask = 0x0000FF00;
  fields.blueMask = 0x000000FF;
  fields.alphaMask = 0xFF000000;
  return fields;
}
const Bytes kAlphaDibV5 =
    Concat({InfoHeader(AlphaFields()), Dwords({0x80112233, 0xFF445566})});
const Bytes kAlphaBitmapFile =
    Concat({{'B', 'M'}, Dwords({62, 0, 54}),
            InfoHeader({2, 1, 32, BI_RGB, 0, 8}),
            {0x33, 0x22, 0x11, 0x80, 0x66, 0x55, 0x44, 0xFF}});

const Bytes kCoreDib = Padded(CoreHeader(2, 2, 24), 16);

struct FlowCase {
  const char* name;
  Output output;
  bool clipboardOpens;
  std::vector<Offer> offers;  // in the order the clipboard lists them
  PngDecoding decoding;       // of a PNG offered; decoded, it gives kDib
  bool closeFails;
  int status;
  std::vector<std::string> journal;  // "<path>" stands for the output path
  After after;
  Bytes saved = kBitmapFile;  // the file, when after is kBitmapFile
};

TEST(SaverFlow, EveryOutcomeHasItsStatusReportsAndFile) {
  const auto copied = [](std::vector<std::string> copies,
                         std::vector<std::string> after) {
    std::vector<std::string> journal = {"open clipboard"};
    journal.insert(journal.end(), copies.begin(), copies.end());
    journal.push_back("close clipboard");
    journal.insert(journal.end(), after.begin(), after.end());
    return journal;
  };
  const std::string box = "box: Clipboard error!";
  const std::string diskFull =
      "report: The file <path> could not be written: the disk is full.";
  const std::vector<Offer> dib = {{PictureFormat::kDib, kDib}};
  const std::vector<Offer> png = {{PictureFormat::kPng, kPngStandIn}};
  const std::vector<Offer> coreAndPng = {{PictureFormat::kDib, kCoreDib},
                                         {PictureFormat::kPng, kPngStandIn}};
  const auto decoded = PngDecoding::kDecoded;
  const FlowCase cases[] = {
      {"no path", Output::kNoPath, true, dib, decoded, false, kOutputNotOpened,
       {"report: The file could not be opened: no file name was given."},
       After::kAbsent},
      {"missing folder", Output::kMissingFolder, true, dib, decoded, false,
       kOutputNotOpened,
       {"report: The file <path> could not be opened: the folder does not "
        "exist, or the name is not valid."},
       After::kAbsent},
      {"clipboard held by another program", Output::kOldFile, false, dib,
       decoded, false, kClipboardNotOpened,
       {"open clipboard", "box: Clipboard opening error!"}, After::kEmpty},
      {"no picture on the clipboard", Output::kOldFile, true, {}, decoded,
       false, kNoBitmap, copied({}, {box}), After::kEmpty},
      {"clipboard block of no bytes", Output::kOldFile, true,
       {{PictureFormat::kDib, {}}}, decoded, false, kNoBitmap,
       copied({"copy CF_DIB"}, {box}), After::kEmpty},
      {"12-byte core header refused with a box", Output::kOldFile, true,
       {{PictureFormat::kDib, kCoreDib}}, decoded, false, kBitmapRefused,
       copied({"copy CF_DIB"}, {box}), After::kEmpty},
      {"write fails on a full device", Output::kFullDevice, true, dib,
       decoded, false, kWriteFailed, copied({"copy CF_DIB"}, {diskFull}),
       After::kDevice},
      {"close fails after a good write", Output::kOldFile, true, dib, decoded,
       true, kWriteFailed, copied({"copy CF_DIB"}, {diskFull}), After::kEmpty},
      {"bitmap saved over an older file", Output::kOldFile, true, dib,
       decoded, false, kBitmapSaved, copied({"copy CF_DIB"}, {}),
       After::kBitmapFile},
      {"124-byte header narrowed: the file of its 40-byte copy",
       Output::kOldFile, true, {{PictureFormat::kDib, kLongHeaderDib}},
       decoded, false, kBitmapSaved, copied({"copy CF_DIB"}, {}),
       After::kBitmapFile},
      {"CF_DIBV5 listed first saved instead of the CF_DIB made of it",
       Output::kOldFile, true,
       {{PictureFormat::kDibV5, kAlphaDibV5}, {PictureFormat::kDib, kDib}},
       decoded, false, kBitmapSaved, copied({"copy CF_DIBV5"}, {}),
       After::kBitmapFile, kAlphaBitmapFile},
      {"CF_DIB listed first saved, not the CF_DIBV5 made of it",
       Output::kOldFile, true,
       {{PictureFormat::kDib, kDib}, {PictureFormat::kDibV5, kAlphaDibV5}},
       decoded, false, kBitmapSaved, copied({"copy CF_DIB"}, {}),
       After::kBitmapFile},
      {"a CF_DIB the saver writes wins over a PNG", Output::kOldFile, true,
       {{PictureFormat::kPng, kPngStandIn}, {PictureFormat::kDib, kDib}},
       decoded, false, kBitmapSaved, copied({"copy CF_DIB"}, {}),
       After::kBitmapFile},
      {"PNG decoded and saved", Output::kOldFile, true, png, decoded, false,
       kBitmapSaved, copied({"copy PNG"}, {"decode png"}), After::kBitmapFile},
      {"refused CF_DIB falls back to the PNG", Output::kOldFile, true,
       coreAndPng, decoded, false, kBitmapSaved,
       copied({"copy CF_DIB", "copy PNG"}, {"decode png"}),
       After::kBitmapFile},
      {"refused CF_DIB and a PNG that does not decode: refused with a box",
       Output::kOldFile, true, coreAndPng, PngDecoding::kUndecodable, false,
       kBitmapRefused, copied({"copy CF_DIB", "copy PNG"}, {"decode png", box}),
       After::kEmpty},
      {"PNG that does not decode refused with a box", Output::kOldFile, true,
       png, PngDecoding::kUndecodable, false, kBitmapRefused,
       copied({"copy PNG"}, {"decode png", box}), After::kEmpty},
      {"PNG with no decoder to be had", Output::kOldFile, true, png,
       PngDecoding::kUnavailable, false, kNoBitmap,
       copied({"copy PNG"}, {"decode png", box}), After::kEmpty},
      {"decoded PNG fails to write", Output::kFullDevice, true, png, decoded,
       false, kWriteFailed, copied({"copy PNG"}, {"decode png", diskFull}),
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

    FakeClipboard clipboard(run, c.clipboardOpens, c.offers, c.decoding, kDib);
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
        EXPECT_EQ(oldFile.Contents(), c.saved);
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
