// The desktop's clipboard as the saver's source of bitmaps.
#pragma once

#include "save_clipboard.h"

class SystemClipboard : public ClipboardSource {
 public:
  // Opens the clipboard for no window of ours: the saver has none.
  bool Open() override;
  // A copy of the clipboard's CF_DIB block, whole; the clipboard's own block
  // may be used only while it is open, so the saver keeps the copy.
  HGLOBAL TakeBitmap() override;
  void Close() override;
};
