// The saver's one pass of work: create the output file, take a copy of the
// clipboard's bitmap, write it, and tell the user what went wrong. The
// clipboard and the user's boxes come in through two small interfaces, so the
// same decisions run in the program and, with stand-ins, in tests.
#pragma once

#include <windows.h>

#include <string>

#include "framework/file.h"

// How a run ended: the process exit status. Scripts rely on these values.
enum SaveStatus : int {
  kBitmapSaved = 0,
  kOutputNotOpened = 1,     // the file could not be created or emptied
  kClipboardNotOpened = 2,  // another program holds the clipboard
  kNoBitmap = 3,            // no bitmap on the clipboard, or no copy of it
  kBitmapRefused = 4,       // a bitmap the writer refuses (not sound, or
                            // not a 40-byte info header), or a PNG that
                            // does not decode
  kWriteFailed = 5,         // writing or closing failed; the file is empty
};

// A picture copied from the open clipboard: a DibBlock, or a PNG that
// becomes one only once the clipboard is let go, since decoding takes longer
// than other programs should wait for the clipboard.
struct ClipboardPicture {
  HGLOBAL block = nullptr;  // owned by the caller; null: no picture
  bool isPng = false;
};

// What became of a PNG taken from the clipboard.
enum class PngDecoding {
  kDecoded,
  kUndecodable,  // not a picture the decoder reads, or absurdly large
  kUnavailable,  // no decoder on this system, or no memory for the bitmap
};

// Where the bitmap comes from. The clipboard is shared with every program on
// the desktop, so it is held open only between Open and Close.
class ClipboardSource {
 public:
  virtual ~ClipboardSource() = default;
  // False while another program holds the clipboard.
  virtual bool Open() = 0;
  // A new block copied from what the open clipboard holds: its bitmap when
  // it has one, else its PNG; an empty picture when it holds neither or no
  // copy can be made.
  virtual ClipboardPicture TakePicture() = 0;
  virtual void Close() = 0;
  // Called with the clipboard closed: decodes the PNG in `png` (left to the
  // caller) into a new DibBlock, stored in `*dib`, owned by the caller.
  virtual PngDecoding DecodePng(HGLOBAL png, HGLOBAL* dib) = 0;
};

// How the user is told. Both reports are modal: they return when the user
// has dismissed them.
class SaveReporter {
 public:
  virtual ~SaveReporter() = default;
  // Clipboard trouble, in `text`.
  virtual void ShowClipboardTrouble(const char* text) = 0;
  // A file that could not be opened (`saving` FALSE) or written, the cause
  // being recorded in `error`; `promptId` is said when the cause says nothing.
  virtual void ReportFileTrouble(const std::string& path,
                                 const CFileException& error, BOOL saving,
                                 UINT promptId) = 0;
};

constexpr char kClipboardOpeningError[] = "Clipboard opening error!";
constexpr char kClipboardError[] = "Clipboard error!";

// Saves the clipboard's bitmap to `path` through `file` (a closed file
// object) and returns the SaveStatus. The file is created, or emptied, before
// the clipboard is opened, so that every run that saves nothing leaves an
// empty file; when it cannot be opened the clipboard is not touched. The
// clipboard is closed before any box and before anything is written.
int SaveClipboardToFile(const std::string& path, CFile& file,
                        ClipboardSource& clipboard, SaveReporter& reporter);
