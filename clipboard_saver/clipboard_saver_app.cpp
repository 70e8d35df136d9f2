#include "clipboard_saver_app.h"

#include "framework/file.h"
#include "message_box_reporter.h"
#include "output_path.h"
#include "save_clipboard.h"
#include "system_clipboard.h"

BOOL ClipboardSaverApp::InitInstance() {
  CFile file;
  SystemClipboard clipboard;
  MessageBoxReporter reporter(AppName());
  const int status = SaveClipboardToFile(
      OutputPathFromCommandLine(CommandLine()), file, clipboard, reporter);
  SetExitCode(status);
  return status != kOutputNotOpened;
}

// The one application object: built before the entry point runs, destroyed
// at process exit.
ClipboardSaverApp theApp;
