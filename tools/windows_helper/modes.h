// The helper's modes. Each takes the arguments after its name (their number
// already checked) and returns the exit status: 0 when done, kHelperFailed
// after reporting "error=...", kHelperUsage on a bad argument.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

using Arguments = std::vector<std::string>;

// Starts EXE with the command line EXE, in double quotes for blanks, followed
// by TAIL as it is; both are UTF-8, and the program gets them as Unicode
// (main.cpp).
bool StartProgram(const std::string& exe, const std::string& tail,
                  PROCESS_INFORMATION* started);

// aggregation_demo.exe (demo_modes.cpp)
int LaunchDemo(const Arguments& args);
int AnswerBox(const Arguments& args);
int DescribeWindow(const Arguments& args);
int DescribeDisplay(const Arguments& args);
int DescribeCursor(const Arguments& args);
int HoldLoadingScreen(const Arguments& args);
int PingDemo(const Arguments& args);
int WatchDemoEnd(const Arguments& args);
int KillProcess(const Arguments& args);
int TapKey(const Arguments& args);
int PostToDemo(const Arguments& args);

// The clipboard and bitmap files (clipboard_modes.cpp)
int FillClipboardMode(const Arguments& args);
int DescribeClipboard(const Arguments& args);
int RunSaver(const Arguments& args);
int WriteVariants(const Arguments& args);
