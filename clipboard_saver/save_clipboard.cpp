#include "save_clipboard.h"

#include <algorithm>

#include "bitmap_file.h"
#include "dib.h"
#include "dib_narrowing.h"

namespace {

// Create the file or empty an existing one, for reading and writing, shared
// with no other opener while it is open.
constexpr UINT kOutputOpenFlags =
    CFile::modeCreate | CFile::shareExclusive | CFile::modeReadWrite;

// What was copied from the open clipboard; the blocks are the caller's.
struct ClipboardCopies {
  HGLOBAL dib = nullptr;
  bool dibWritable = false;     // the check accepts it with an info header
  bool dibNeedsNarrowing = false;
  HGLOBAL png = nullptr;        // copied only when the bitmap is not writable
};

bool Offers(const std::vector<PictureFormat>& formats, PictureFormat format) {
  return std::find(formats.begin(), formats.end(), format) != formats.end();
}

// The bitmap formats; the one to save from is the first the clipboard lists.
// A CF_DIBV5 listed before the CF_DIB is the one a program placed, and the
// CF_DIB only the system's conversion of it, which may drop its alpha mask
// (or, in Wine, its colour table). A CF_DIB listed first is the program's
// own, saved as it is.
bool IsBitmapFormat(PictureFormat format) {
  return format == PictureFormat::kDib || format == PictureFormat::kDibV5;
}

// A copy of the open clipboard's block in `format`; null for none. A block
// of no bytes holds no picture: the clipboard's trouble, not a bitmap the
// saver refuses.
HGLOBAL CopyNonEmpty(ClipboardSource& clipboard, PictureFormat format) {
  HGLOBAL copy = clipboard.Copy(format);
  if (copy && GlobalSize(copy) == 0) {
    GlobalFree(copy);
    return nullptr;
  }
  return copy;
}

// Copies the bitmap, and the PNG too when the bitmap cannot be written, so
// that the clipboard is opened once. Checking the bitmap's header here is
// quick; decoding and narrowing wait until the clipboard is closed.
ClipboardCopies CopyPicture(ClipboardSource& clipboard) {
  const std::vector<PictureFormat> formats = clipboard.Formats();
  ClipboardCopies copies;
  const auto bitmap =
      std::find_if(formats.begin(), formats.end(), IsBitmapFormat);
  if (bitmap != formats.end()) copies.dib = CopyNonEmpty(clipboard, *bitmap);
  DibExtent extent;
  if (copies.dib && LockMeasuredDib(copies.dib, &extent)) {
    GlobalUnlock(copies.dib);
    // A core header's picture is left to a PNG beside it.
    copies.dibWritable = extent.headerBytes != sizeof(BITMAPCOREHEADER);
    copies.dibNeedsNarrowing = NeedsNarrowing(extent);
  }
  if (!copies.dibWritable && Offers(formats, PictureFormat::kPng)) {
    copies.png = CopyNonEmpty(clipboard, PictureFormat::kPng);
  }
  return copies;
}

// The PNG decoded, once the clipboard is closed; null when it does not
// decode, with `*status` saying why. Frees `png`.
HGLOBAL DecodedPng(HGLOBAL png, ClipboardSource& clipboard,
                   SaveStatus* status) {
  HGLOBAL dib = nullptr;
  const PngDecoding decoding = clipboard.DecodePng(png, &dib);
  GlobalFree(png);
  if (decoding == PngDecoding::kDecoded) return dib;
  // A PNG the decoder cannot read is a picture refused; without a decoder,
  // or without the memory for its pixels, the saver has no picture it can
  // use, as when a copy cannot be made.
  *status = decoding == PngDecoding::kUndecodable ? kBitmapRefused : kNoBitmap;
  return nullptr;
}

// The bitmap to write, made of the copies once the clipboard is closed: the
// bitmap when it is writable (narrowed when its header is longer than the
// writer takes), else the PNG decoded. Null when there is none, with
// `*status` saying why. Frees every copy it does not return.
HGLOBAL BitmapToWrite(const ClipboardCopies& copies,
                      ClipboardSource& clipboard, SaveStatus* status) {
  if (copies.dibWritable && !copies.dibNeedsNarrowing) return copies.dib;
  if (copies.dibWritable) {
    HGLOBAL narrowed = NarrowToInfoHeader(copies.dib);
    GlobalFree(copies.dib);
    // The check passed, so only memory can be missing.
    if (!narrowed) *status = kNoBitmap;
    return narrowed;
  }
  const bool dibRefused = copies.dib != nullptr;
  if (dibRefused) GlobalFree(copies.dib);
  if (copies.png) return DecodedPng(copies.png, clipboard, status);
  *status = dibRefused ? kBitmapRefused : kNoBitmap;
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

// Writes `bitmap` (null: nothing) and closes the file. `status` is what the
// run ends with when there is no bitmap. A run that saves no picture says so
// in a box while the file is still held, so that the empty file is never
// taken for a saved picture.
SaveStatus WriteAndClose(HGLOBAL bitmap, CFile& file, const std::string& path,
                         SaveStatus status, SaveReporter& reporter) {
  try {
    if (bitmap) {
      // The flow hands the writer only bitmaps with a 40-byte header that
      // the check accepts; a refusal would still be told.
      status = WriteBitmapFile(bitmap, file) ? kBitmapSaved : kBitmapRefused;
    }
    if (status == kNoBitmap || status == kBitmapRefused) {
      reporter.ShowClipboardTrouble(kClipboardError);
    }
    file.Close();
    return status;
  } catch (const CFileException& error) {
    // The file is emptied and closed before the user hears of it, so the
    // report never keeps the file from other programs.
    EmptyOutput(file, path);
    reporter.ReportFileTrouble(path, error, TRUE);
    return kWriteFailed;
  }
}

}  // namespace

int SaveClipboardToFile(const std::string& path, CFile& file,
                        ClipboardSource& clipboard, SaveReporter& reporter) {
  CFileException openError(CFileException::none, -1, nullptr);
  if (!file.Open(path.c_str(), kOutputOpenFlags, &openError)) {
    // The clipboard is left alone: there is nowhere to put its picture.
    reporter.ReportFileTrouble(path, openError, FALSE);
    return kOutputNotOpened;
  }

  SaveStatus status = kBitmapSaved;
  HGLOBAL bitmap = nullptr;
  if (clipboard.Open()) {
    const ClipboardCopies copies = CopyPicture(clipboard);
    // Let other programs have the clipboard before the picture is narrowed
    // or decoded and before the user is asked to dismiss anything.
    clipboard.Close();
    bitmap = BitmapToWrite(copies, clipboard, &status);
  } else {
    status = kClipboardNotOpened;
    reporter.ShowClipboardTrouble(kClipboardOpeningError);
  }
  status = WriteAndClose(bitmap, file, path, status, reporter);
  if (bitmap) GlobalFree(bitmap);
  return status;
}
