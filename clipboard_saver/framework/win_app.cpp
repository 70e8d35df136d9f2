#include "framework/win_app.h"

namespace {

CWinApp* currentApp = nullptr;

const MessageMapEntry kNoEntries[] = {{0, 0}};

bool IsBlank(char c) {
  const unsigned char code = static_cast<unsigned char>(c);
  return code >= 1 && code <= 32;
}

}  // namespace

const MessageMap CWinApp::messageMap = {nullptr, kNoEntries};

CWinApp::CWinApp(const char* appName) : appName_(appName ? appName : "") {
  currentApp = this;
}

CWinApp::~CWinApp() {
  if (currentApp == this) currentApp = nullptr;
}

const MessageMap* CWinApp::GetMessageMap() const { return &messageMap; }

BOOL CWinApp::InitInstance() { return TRUE; }

CWinApp* CWinApp::Current() { return currentApp; }

const char* CWinApp::AppName() const {
  if (!appName_.empty()) return appName_.c_str();
  if (defaultAppName_.empty()) {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string name(path, length < MAX_PATH ? length : 0);
    const size_t slash = name.find_last_of("\\/:");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    defaultAppName_ = name;
  }
  return defaultAppName_.c_str();
}

int CWinApp::Run(const char* processCommandLine) {
  commandLine_ = SkipProgramName(processCommandLine);
  InitInstance();
  return exitCode_;
}

const char* SkipProgramName(const char* commandLine) {
  if (!commandLine) return "";
  const char* at = commandLine;
  if (*at == '"') {
    ++at;
    while (*at != '\0' && *at != '"') ++at;
    if (*at == '"') ++at;
  } else {
    while (static_cast<unsigned char>(*at) > 32) ++at;
  }
  while (IsBlank(*at)) ++at;
  return at;
}
