// The document class of the framework. The utility uses only its report of a
// file that could not be opened or written.
#pragma once

#include <windows.h>

#include <string>

#include "framework/file.h"

// Prompts shown when a report has nothing more precise to say.
constexpr UINT AFX_IDP_FAILED_TO_OPEN_DOC = 0xF101;
constexpr UINT AFX_IDP_FAILED_TO_SAVE_DOC = 0xF102;

class CDocument {
 public:
  // `caption` is the caption of the reports: the application's name.
  explicit CDocument(const char* caption);

  // Tells the user in a modal message box (no owner, the caption, an
  // exclamation icon, one OK button) that `pathName` could not be opened
  // (`saving` FALSE) or written (`saving` TRUE), and why, from the cause
  // recorded in `error`. Without a cause to tell, the text is the prompt
  // `defaultPromptId`. Returns when the box is dismissed.
  void ReportSaveLoadException(const char* pathName,
                               const CFileException* error, BOOL saving,
                               UINT defaultPromptId);

 private:
  std::string caption_;
};

// The text of that report.
std::string SaveLoadExceptionText(const char* pathName,
                                  const CFileException* error, BOOL saving,
                                  UINT defaultPromptId);
