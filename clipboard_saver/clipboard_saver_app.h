// The clipboard saver: writes the device-independent bitmap on the clipboard
// to the file named by its command-line text, then ends.
#pragma once

#include <windows.h>

#include "framework/win_app.h"

class ClipboardSaverApp : public CWinApp {
 public:
  // Saves the clipboard's bitmap and sets the exit status; FALSE when the
  // output file could not be opened.
  BOOL InitInstance() override;
};
