#include "message_box_reporter.h"

void MessageBoxReporter::ShowClipboardTrouble(const char* text) {
  MessageBoxA(nullptr, text, nullptr, MB_OK);
}

void MessageBoxReporter::ReportFileTrouble(const std::string& path,
                                           const CFileException& error,
                                           BOOL saving, UINT promptId) {
  document_.ReportSaveLoadException(path.c_str(), &error, saving, promptId);
}
