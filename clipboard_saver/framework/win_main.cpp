// The process entry of a program built on CWinApp. Compiled into the program
// itself, not into a library that test programs with their own main link.
#include <windows.h>

#include "framework/win_app.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // The start-up's own command-line tail is not used: the program name is
  // skipped by the framework's rule, which reads the codes as unsigned.
  CWinApp* app = CWinApp::Current();
  if (!app) return -1;
  return app->Run(GetCommandLineA());
}
