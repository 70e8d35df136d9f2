/*
 * Routes the saver's trouble reports to message boxes, file errors through the framework
 * document's report.
 */
#include "message_box_reporter.h"

UINT FileTroublePrompt(BOOL saving) {
  return saving ? AFX_IDP_FAILED_TO_SAVE_DOC : AFX_IDP_FAILED_TO_OPEN_DOC;
}

MessageBoxReporter::MessageBoxReporter(const char* caption)
    : document_(caption) {}

void MessageBoxReporter::ShowClipboardTrouble(const char* text) {
  MessageBoxA(nullptr, text, nullptr, MB_OK);
}

void MessageBoxReporter::ReportFileTrouble(const std::string& path,
                                           const CFileException& error,
                                           BOOL saving) {
  // The prompt chosen by `saving` is what the user sees when the error's cause has no phrase of
  // its own.
  document_.ReportSaveLoadException(path.c_str(), &error, saving,
                                    FileTroublePrompt(saving));
}
