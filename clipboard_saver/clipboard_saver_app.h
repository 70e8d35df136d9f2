// The clipboard saver: writes the device-independent bitmap on the clipboard
// to the file named by its command-line text, then ends.
#pragma once

#include <windows.h>

#include "framework/win_app.h"

// How a run ended: the process exit status. Scripts rely on these values.
enum SaveStatus : int {
  kBitmapSaved = 0,
  kOutputNotOpened = 1,     // the file could not be created or emptied
  kClipboardNotOpened = 2,  // another program holds the clipboard
  kNoBitmap = 3,            // no CF_DIB on the clipboard, or no copy of it
  kBitmapRefused = 4,       // the writer takes only 40-byte info headers
  kWriteFailed = 5,         // the disk is full or the device failed
};

class ClipboardSaverApp : public CWinApp {
 public:
  ClipboardSaverApp();
  ~ClipboardSaverApp() override;

  const MessageMap* GetMessageMap() const override;
  BOOL InitInstance() override;

 protected:
  static const MessageMap messageMap;
};
