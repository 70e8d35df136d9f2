// Tells the saver's user of trouble in modal message boxes.
#pragma once

#include "framework/document.h"
#include "save_clipboard.h"

// The framework's prompt for a file report whose cause says nothing: that
// the file could not be written (`saving` TRUE) or opened.
UINT FileTroublePrompt(BOOL saving);

class MessageBoxReporter : public SaveReporter {
 public:
  // `caption` is the caption of the file reports: the application's name.
  explicit MessageBoxReporter(const char* caption);

  // A box with no owner, the system's default caption, one OK button and no
  // icon: the saver has no window and no title of its own to give it.
  void ShowClipboardTrouble(const char* text) override;
  // The document's file-error report, which names the file and the cause.
  void ReportFileTrouble(const std::string& path, const CFileException& error,
                         BOOL saving) override;

 private:
  CDocument document_;
};
