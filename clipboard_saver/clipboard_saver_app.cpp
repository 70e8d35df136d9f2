#include "clipboard_saver_app.h"

#include <string>

#include "bitmap_file.h"
#include "dib.h"
#include "framework/document.h"
#include "framework/file.h"
#include "output_path.h"

namespace {

// Create the file or empty an existing one, for reading and writing, shared
// with no other opener while it is open.
constexpr UINT kOutputOpenFlags =
    CFile::modeCreate | CFile::shareExclusive | CFile::modeReadWrite;

constexpr char kClipboardOpeningError[] = "Clipboard opening error!";
constexpr char kClipboardError[] = "Clipboard error!";

// Clipboard trouble: a modal box with no owner, the system's default
// caption, one OK button and no icon.
void ReportClipboardTrouble(const char* text) {
  MessageBoxA(nullptr, text, nullptr, MB_OK);
}

// Takes a copy of the clipboard's CF_DIB block, holding the clipboard open
// only for that. Null when there is none or no copy could be made.
// `opened` tells whether the clipboard could be opened at all.
HGLOBAL CopyClipboardBitmap(bool* opened) {
  *opened = OpenClipboard(nullptr) != FALSE;
  if (!*opened) return nullptr;
  HGLOBAL copy = DuplicateGlobalBlock(GetClipboardData(CF_DIB));
  CloseClipboard();
  return copy;
}

// Writes `copy` (may be null) to the open file and closes it. A failed write
// leaves an empty file rather than a cut-off bitmap and is reported as the
// document's save error.
SaveStatus WriteAndClose(HGLOBAL copy, CFile& file, CDocument& document,
                         const std::string& path, SaveStatus status) {
  try {
    const BOOL written = WriteBitmapFile(copy, file);
    if (written) {
      status = kBitmapSaved;
    } else if (copy) {
      status = kBitmapRefused;
    }
    file.Close();
    return status;
  } catch (const CFileException& error) {
    try {
      file.SetLength(0);
    } catch (const CFileException&) {
      // Nothing more can be done for the file; the report still goes out.
    }
    try {
      file.Close();
    } catch (const CFileException&) {
      // The handle is gone either way; the write failure is what is told.
    }
    document.ReportSaveLoadException(path.c_str(), &error, TRUE,
                                     AFX_IDP_FAILED_TO_SAVE_DOC);
    return kWriteFailed;
  }
}

// The application handles no messages or commands of its own.
const MessageMapEntry kNoMessages[] = {{0, 0}};

}  // namespace

const MessageMap ClipboardSaverApp::messageMap = {&CWinApp::messageMap,
                                                  kNoMessages};

ClipboardSaverApp::ClipboardSaverApp() : CWinApp(nullptr) {}

ClipboardSaverApp::~ClipboardSaverApp() = default;

const MessageMap* ClipboardSaverApp::GetMessageMap() const {
  return &messageMap;
}

BOOL ClipboardSaverApp::InitInstance() {
  CFile file;
  CFileException openError(CFileException::none, -1, nullptr);
  CDocument document;

  const std::string path = OutputPathFromCommandLine(CommandLine());
  if (!file.Open(path.c_str(), kOutputOpenFlags, &openError)) {
    // The clipboard is left alone: there is nowhere to put its bitmap.
    document.ReportSaveLoadException(path.c_str(), &openError, FALSE,
                                     AFX_IDP_FAILED_TO_OPEN_DOC);
    SetExitCode(kOutputNotOpened);
    return FALSE;
  }

  bool clipboardOpened = false;
  HGLOBAL copy = CopyClipboardBitmap(&clipboardOpened);
  SaveStatus status = kNoBitmap;
  if (!clipboardOpened) {
    ReportClipboardTrouble(kClipboardOpeningError);
    status = kClipboardNotOpened;
  } else if (!copy) {
    ReportClipboardTrouble(kClipboardError);
  }
  // With no copy the writer writes nothing, and the file stays empty.
  status = WriteAndClose(copy, file, document, path, status);
  if (copy) GlobalFree(copy);
  SetExitCode(status);
  return TRUE;
}

// The one application object: built before the entry point runs, destroyed
// at process exit.
ClipboardSaverApp theApp;
