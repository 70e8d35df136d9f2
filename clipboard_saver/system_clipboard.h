// The desktop's clipboard as the saver's source of pictures.
#pragma once

#include "save_clipboard.h"

class SystemClipboard : public ClipboardSource {
 public:
  // Opens the clipboard for no window of ours: the saver has none.
  bool Open() override;
  // CF_DIB, CF_DIBV5 and "PNG" (the form in which browsers, screenshot tools
  // and Wine's bridge from the X clipboard offer many pictures), as the
  // clipboard lists them, the formats the system converts to among them.
  std::vector<PictureFormat> Formats() override;
  // The clipboard's own blocks may be used only while it is open, so the
  // saver keeps copies.
  HGLOBAL Copy(PictureFormat format) override;
  void Close() override;
  // Through the system's imaging component.
  PngDecoding DecodePng(HGLOBAL png, HGLOBAL* dib) override;
};
