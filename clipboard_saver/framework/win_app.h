// The application object and the program's start: one CWinApp-derived object
// per program, constructed during static initialisation; the entry point
// hands it the command-line text, calls InitInstance once and ends the
// program with the exit code the application set.
#pragma once

#include <windows.h>

#include <string>

class CWinApp {
 public:
  CWinApp();
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // The program's one pass of work. FALSE reports that start-up failed.
  virtual BOOL InitInstance() = 0;

  // The one application object of the process, null before it is built.
  static CWinApp* Current();

  const char* CommandLine() const { return commandLine_.c_str(); }
  // The executable file's name without folder or extension: the caption of
  // the framework's reports.
  const char* AppName() const;

  // The status the process ends with; 0 unless the application sets another.
  void SetExitCode(int exitCode) { exitCode_ = exitCode; }

  // Runs the program: stores the command-line text that follows the program
  // name in `processCommandLine`, calls InitInstance once and returns the
  // exit code. There is no main window and so no message loop: the program
  // ends when InitInstance returns.
  int Run(const char* processCommandLine);

 private:
  mutable std::string appName_;  // found on first use
  std::string commandLine_;
  int exitCode_ = 0;
};
