#include "save_clipboard.h"

#include "bitmap_file.h"
#include "framework/document.h"

namespace {

// Create the file or empty an existing one, for reading and writing, shared
// with no other opener while it is open.
constexpr UINT kOutputOpenFlags =
    CFile::modeCreate | CFile::shareExclusive | CFile::modeReadWrite;

// The clipboard's picture, taken while the clipboard is open. A block of no
// bytes holds no picture: it is the clipboard's trouble, not a bitmap the
// writer refuses.
ClipboardPicture TakeNonEmptyPicture(ClipboardSource& clipboard) {
  ClipboardPicture picture = clipboard.TakePicture();
  if (picture.block && GlobalSize(picture.block) == 0) {
    GlobalFree(picture.block);
    return {};
  }
  return picture;
}

// The bitmap to write, made of `picture` once the clipboard is closed; null
// when there is none, with `*status` saying why.
HGLOBAL BitmapOf(ClipboardPicture picture, ClipboardSource& clipboard,
                 SaveStatus* status) {
  if (!picture.block) return nullptr;
  if (!picture.isPng) return picture.block;
  HGLOBAL dib = nullptr;
  const PngDecoding decoding = clipboard.DecodePng(picture.block, &dib);
  GlobalFree(picture.block);
  if (decoding == PngDecoding::kDecoded) return dib;
  // A PNG that does not decode is refused as silently as a bitmap whose
  // header the writer refuses; without a decoder the saver is where it was
  // before it knew PNGs: the clipboard holds no bitmap it can use.
  if (decoding == PngDecoding::kUndecodable) *status = kBitmapRefused;
  return nullptr;
}

// Leaves the output empty and closed after a failed write or close: a
// cut-off bitmap, or one whose last bytes may never have reached the disk, is
// worse than none. A file whose close failed has lost its handle, and one
// that refused to be cut may still hold bytes, so the path is then created
// afresh, which empties it.
void EmptyOutput(CFile& file, const std::string& path) {
  try {
    file.SetLength(0);
    file.Close();
    return;
  } catch (const CFileException&) {
  }
  try {
    file.Close();
  } catch (const CFileException&) {
    // The handle is given up either way.
  }
  CFile again;
  if (!again.Open(path.c_str(), kOutputOpenFlags)) return;
  try {
    again.Close();
  } catch (const CFileException&) {
    // Nothing more can be done for the file; the report still goes out.
  }
}

// Writes `copy` (null: nothing is written) and closes the file. `status` is
// what the run ends with when there was no copy to write.
SaveStatus WriteAndClose(HGLOBAL copy, CFile& file, const std::string& path,
                         SaveStatus status, SaveReporter& reporter) {
  try {
    const BOOL written = WriteBitmapFile(copy, file);
    file.Close();
    if (written) return kBitmapSaved;
    return copy ? kBitmapRefused : status;
  } catch (const CFileException& error) {
    // The file is emptied and closed before the user hears of it, so the
    // report never keeps the file from other programs.
    EmptyOutput(file, path);
    reporter.ReportFileTrouble(path, error, TRUE, AFX_IDP_FAILED_TO_SAVE_DOC);
    return kWriteFailed;
  }
}

}  // namespace

int SaveClipboardToFile(const std::string& path, CFile& file,
                        ClipboardSource& clipboard, SaveReporter& reporter) {
  CFileException openError(CFileException::none, -1, nullptr);
  if (!file.Open(path.c_str(), kOutputOpenFlags, &openError)) {
    // The clipboard is left alone: there is nowhere to put its bitmap.
    reporter.ReportFileTrouble(path, openError, FALSE,
                               AFX_IDP_FAILED_TO_OPEN_DOC);
    return kOutputNotOpened;
  }

  SaveStatus status = kNoBitmap;
  HGLOBAL copy = nullptr;
  if (clipboard.Open()) {
    const ClipboardPicture picture = TakeNonEmptyPicture(clipboard);
    // Let other programs have the clipboard before the picture is decoded
    // and before the user is asked to dismiss anything.
    clipboard.Close();
    copy = BitmapOf(picture, clipboard, &status);
    if (!copy && status == kNoBitmap) {
      reporter.ShowClipboardTrouble(kClipboardError);
    }
  } else {
    status = kClipboardNotOpened;
    reporter.ShowClipboardTrouble(kClipboardOpeningError);
  }
  status = WriteAndClose(copy, file, path, status, reporter);
  if (copy) GlobalFree(copy);
  return status;
}
