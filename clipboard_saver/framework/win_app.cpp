/*
 * Keeps the one application object reachable, works out its name, and runs its single InitInstance
 * pass with the command-line tail.
 */
#include "framework/win_app.h"

#include "framework/command_line.h"

namespace {

CWinApp* currentApp = nullptr;

}  // namespace

CWinApp::CWinApp() { currentApp = this; }

CWinApp::~CWinApp() {
  // Only the registered object clears the pointer.
  if (currentApp == this) currentApp = nullptr;
}

CWinApp* CWinApp::Current() { return currentApp; }

const char* CWinApp::AppName() const {
  if (appName_.empty()) {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A name filling the whole buffer may be cut, so it is dropped and the name stays empty, to be
    // sought again next call; e.g. C:\tools\saver.exe gives saver.
    std::string name(path, length < MAX_PATH ? length : 0);
    const size_t slash = name.find_last_of("\\/:");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    appName_ = name;
  }
  return appName_.c_str();
}

int CWinApp::Run(const char* processCommandLine) {
  commandLine_ = SkipProgramName(processCommandLine);
  InitInstance();
  return exitCode_;
}
