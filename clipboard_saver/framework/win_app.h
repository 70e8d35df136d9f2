// The application object and the program's start: one CWinApp-derived object
// per program, constructed during static initialisation; the entry point
// hands it the command-line text, calls InitInstance once and ends the
// program with the exit code the application set.
#pragma once

#include <windows.h>

#include <string>

// Messages and commands a class handles, and the map of its base class to
// look in next. A list of entries ends with an entry whose message is 0.
// The utility has no window, so nothing is dispatched through the maps; each
// class still states what it handles.
struct MessageMapEntry {
  UINT message;
  UINT commandId;
};
struct MessageMap {
  const MessageMap* baseMap;
  const MessageMapEntry* entries;
};

class CWinApp {
 public:
  // `appName` null: the application is named after its executable file,
  // without folder or extension.
  explicit CWinApp(const char* appName = nullptr);
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  virtual const MessageMap* GetMessageMap() const;

  // The program's one pass of work. FALSE reports that start-up failed.
  virtual BOOL InitInstance();

  // The one application object of the process, null before it is built.
  static CWinApp* Current();

  const char* CommandLine() const { return commandLine_.c_str(); }
  const char* AppName() const;

  // The status the process ends with; 0 unless the application sets another.
  void SetExitCode(int exitCode) { exitCode_ = exitCode; }
  int ExitCode() const { return exitCode_; }

  // Runs the program: stores the command-line text that follows the program
  // name in `processCommandLine`, calls InitInstance once and returns the
  // exit code. There is no main window and so no message loop: the program
  // ends when InitInstance returns.
  int Run(const char* processCommandLine);

 protected:
  static const MessageMap messageMap;

 private:
  std::string appName_;
  mutable std::string defaultAppName_;
  std::string commandLine_;
  int exitCode_ = 0;
};

// What follows the program name and the blanks after it in a process command
// line. A program name that begins with a double quote runs to the next
// double quote (which is skipped too), or to the end; otherwise it runs up to
// the first character whose code is 32 or less. Then every character with a
// code from 1 to 32 is skipped. The rest is returned unchanged.
const char* SkipProgramName(const char* commandLine);
