#include "system_clipboard.h"

#include "dib.h"

bool SystemClipboard::Open() { return OpenClipboard(nullptr) != FALSE; }

HGLOBAL SystemClipboard::TakeBitmap() {
  return DuplicateGlobalBlock(GetClipboardData(CF_DIB));
}

void SystemClipboard::Close() { CloseClipboard(); }
