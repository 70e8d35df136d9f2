// The desktop's clipboard as the saver's source of bitmaps.
#pragma once

#include "save_clipboard.h"

class SystemClipboard : public ClipboardSource {
 public:
  // Opens the clipboard for no window of ours: the saver has none.
  bool Open() override;
  // A copy of the clipboard's CF_DIB block, whole, or when there is none of
  // its "PNG" block (the form in which browsers, screenshot tools and Wine's
  // bridge from the X clipboard offer many pictures). The clipboard's own
  // blocks may be used only while it is open, so the saver keeps copies.
  ClipboardPicture TakePicture() override;
  void Close() override;
  // Through the system's imaging component.
  PngDecoding DecodePng(HGLOBAL png, HGLOBAL* dib) override;
};
