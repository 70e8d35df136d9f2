// The saver's one pass of work: create the output file, take a copy of the
// clipboard's bitmap, write it, and tell the user what went wrong. The
// clipboard and the user's boxes come in through two small interfaces, so the
// same decisions run in the program and, with stand-ins, in tests.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "framework/file.h"

// How a run ended: the process exit status. Scripts rely on these values.
enum SaveStatus : int {
  kBitmapSaved = 0,
  kOutputNotOpened = 1,     // the file could not be created or emptied
  kClipboardNotOpened = 2,  // another program holds the clipboard
  kNoBitmap = 3,            // no picture on the clipboard, no memory to
                            // copy, narrow or decode it, or no PNG decoder
  kBitmapRefused = 4,       // a bitmap the saver cannot write (not sound, or
                            // a core header) and no PNG beside it, or a PNG
                            // that does not decode
  kWriteFailed = 5,         // writing or closing failed; the file is empty
};

// The clipboard formats the saver reads.
enum class PictureFormat {
  kDib,    // CF_DIB
  kDibV5,  // CF_DIBV5
  kPng,    // the registered format "PNG"
};

// What became of a PNG taken from the clipboard.
enum class PngDecoding {
  kDecoded,
  kUndecodable,  // not a picture the decoder reads, or absurdly large
  kUnavailable,  // no decoder on this system, or no memory for the bitmap
};

// Where the picture comes from. The clipboard is shared with every program
// on the desktop, so it is held open only between Open and Close, and only
// for listing and copying.
class ClipboardSource {
 public:
  virtual ~ClipboardSource() = default;
  // False while another program holds the clipboard.
  virtual bool Open() = 0;
  // The formats the saver reads that the open clipboard offers, in the
  // order it lists them: the system lists a format a program placed before
  // the formats it converts that one to.
  virtual std::vector<PictureFormat> Formats() = 0;
  // A new block, owned by the caller, copied whole from the open clipboard's
  // block in `format`; null when it has none or no copy can be made.
  virtual HGLOBAL Copy(PictureFormat format) = 0;
  virtual void Close() = 0;
  // Called with the clipboard closed, since decoding takes longer than other
  // programs should wait for the clipboard: decodes the PNG in `png` (left
  // to the caller) into a new DibBlock, stored in `*dib`, owned by the caller.
  virtual PngDecoding DecodePng(HGLOBAL png, HGLOBAL* dib) = 0;
};

// How the user is told. Both reports are modal: they return when the user
// has dismissed them.
class SaveReporter {
 public:
  virtual ~SaveReporter() = default;
  // Clipboard trouble, in `text`.
  virtual void ShowClipboardTrouble(const char* text) = 0;
  // A file that could not be opened (`saving` FALSE) or written (`saving`
  // TRUE), the cause being recorded in `error`.
  virtual void ReportFileTrouble(const std::string& path,
                                 const CFileException& error,
                                 BOOL saving) = 0;
};

constexpr char kClipboardOpeningError[] = "Clipboard opening error!";
constexpr char kClipboardError[] = "Clipboard error!";

// Saves the clipboard's picture to `path` through `file` (a closed file
// object) and returns the SaveStatus. The file is created, or emptied, before
// the clipboard is opened, so that every run that saves nothing leaves an
// empty file, and every such run tells the user why in a box or report; when
// the file cannot be opened the clipboard is not touched. The clipboard is
// closed before any box and before anything is decoded or written.
//
// The picture saved: the clipboard's bitmap when the saver can write it, with
// a longer info header narrowed to 40 bytes; else its PNG, decoded. The
// bitmap is the CF_DIBV5 when the clipboard lists it before the CF_DIB, else
// the CF_DIB.
int SaveClipboardToFile(const std::string& path, CFile& file,
                        ClipboardSource& clipboard, SaveReporter& reporter);
