#include "save_clipboard.h"

#include "bitmap_file.h"
#include "framework/document.h"

namespace {

// Create the file or empty an existing one, for reading and writing, shared
// with no other opener while it is open.
constexpr UINT kOutputOpenFlags =
    CFile::modeCreate | CFile::shareExclusive | CFile::modeReadWrite;

// The clipboard's bitmap, taken while the clipboard is open. A block of no
// bytes holds no bitmap: it is the clipboard's trouble, not a bitmap the
// writer refuses.
HGLOBAL TakeNonEmptyBitmap(ClipboardSource& clipboard) {
  HGLOBAL copy = clipboard.TakeBitmap();
  if (copy && GlobalSize(copy) == 0) {
    GlobalFree(copy);
    return nullptr;
  }
  return copy;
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
    copy = TakeNonEmptyBitmap(clipboard);
    // Let other programs have the clipboard before the user is asked to
    // dismiss anything.
    clipboard.Close();
    if (!copy) reporter.ShowClipboardTrouble(kClipboardError);
  } else {
    status = kClipboardNotOpened;
    reporter.ShowClipboardTrouble(kClipboardOpeningError);
  }
  status = WriteAndClose(copy, file, path, status, reporter);
  if (copy) GlobalFree(copy);
  return status;
}
