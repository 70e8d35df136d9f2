// Tells the saver's user of trouble in modal message boxes.
#pragma once

#include "framework/document.h"
#include "save_clipboard.h"

class MessageBoxReporter : public SaveReporter {
 public:
  // A box with no owner, the system's default caption, one OK button and no
  // icon: the saver has no window and no title of its own to give it.
  void ShowClipboardTrouble(const char* text) override;
  // The document's file-error report, which names the file and the cause.
  void ReportFileTrouble(const std::string& path, const CFileException& error,
                         BOOL saving, UINT promptId) override;

 private:
  CDocument document_;
};
