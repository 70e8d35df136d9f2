// The modes that work on aggregation_demo.exe: starting it and answering its
// question for a script (launch), and the single steps of the end-to-end
// test (answer a box, describe the window or the display, hold the loading
// screen, ...). The demo's window is the top-level window of its class,
// DemoWindowClass.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "demo_window.h"
#include "message_box_probe.h"
#include "modes.h"
#include "report.h"

namespace {

constexpr const char* kQuestionCaption = "Diffusion-Limited Aggregation";
constexpr const char* kRefusalCaption = "BAD!!";
// Looking for the demo's window is quicker than kPollMs: holding the loading
// screen means posting to the window before the set-up after its creation
// has ended.
constexpr DWORD kWindowPollMs = 1;

// The demo's top-level window: of the process with this id, or of any
// process when the id is 0.
HWND FindDemoWindow(DWORD processId) {
  HWND window = nullptr;
  while ((window = FindWindowExA(nullptr, window, DemoWindowClass,
                                 nullptr)) != nullptr) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (processId == 0 || owner == processId) return window;
  }
  return nullptr;
}

HWND FindVisibleDemoWindow(DWORD processId) {
  HWND window = FindDemoWindow(processId);
  return window != nullptr && IsWindowVisible(window) ? window : nullptr;
}

// Polls for the demo's window (any process), visible or not as asked; null
// when none came within timeoutMs.
HWND WaitForDemoWindow(DWORD timeoutMs, bool visible) {
  const DWORD start = GetTickCount();
  for (;;) {
    HWND window = visible ? FindVisibleDemoWindow(0) : FindDemoWindow(0);
    if (window != nullptr) return window;
    if (GetTickCount() - start >= timeoutMs) return nullptr;
    Sleep(kWindowPollMs);
  }
}

// The activation message of a minimised window, or of an active one. The
// demo's loop draws nothing while it counts itself minimised: posted as soon
// as the window exists, the message waits in the queue through the set-up
// and the loop handles it before its first frame, so the loading screen
// stays up. The activations the system sends while the window opens are
// sent, not posted, so none of them comes after this one.
void PostActivation(HWND window, bool active) {
  PostMessageA(window, WM_ACTIVATE,
               active ? MAKEWPARAM(WA_ACTIVE, 0) : MAKEWPARAM(WA_INACTIVE, 1),
               0);
}

// Whether the demo's thread takes messages: a sent message is answered only
// by a thread that is in a message call, that is once the loading screen is
// drawn and the cluster has grown.
bool TakesMessages(HWND window, DWORD timeoutMs) {
  DWORD_PTR result = 0;
  return SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs,
                             &result) != 0;
}

std::string Rect(LONG left, LONG top, LONG right, LONG bottom) {
  return std::to_string(left) + "," + std::to_string(top) + "," +
         std::to_string(right) + "," + std::to_string(bottom);
}

// The client area in screen coordinates: left, top, right, bottom.
std::string ClientArea(HWND window) {
  RECT client = {};
  GetClientRect(window, &client);
  POINT origin = {0, 0};
  ClientToScreen(window, &origin);
  return Rect(origin.x, origin.y, origin.x + client.right,
              origin.y + client.bottom);
}

std::string ScreenSize() {
  return std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "x" +
         std::to_string(GetSystemMetrics(SM_CYSCREEN));
}

// ---------------------------------------------------------------------------
// launch: the demo started and answered for a script

struct Launch {
  PROCESS_INFORMATION demo = {};
  DWORD timeoutMs = 60000;
  bool holdLoading = false;
  bool wantFullScreen = false;

  // Commands read from standard input by the reader thread.
  CRITICAL_SECTION commandLock;
  std::deque<std::string> commands;
  HANDLE commandCount = nullptr;  // semaphore: one count per queued command
};

Launch launch;

// Ends the demo this mode started, so that no error leaves it behind.
int FailLaunch(const std::string& what) {
  if (launch.demo.hProcess != nullptr) {
    TerminateProcess(launch.demo.hProcess, 1);
  }
  return Fail(what);
}

bool DemoHasEnded() {
  return WaitForSingleObject(launch.demo.hProcess, 0) == WAIT_OBJECT_0;
}

bool TimedOut(DWORD start) {
  return GetTickCount() - start >= launch.timeoutMs;
}

DWORD WINAPI ReadCommands(LPVOID) {
  char line[256];
  for (;;) {
    std::string command = "close";  // what the end of the input means
    const bool gotLine = std::fgets(line, sizeof line, stdin) != nullptr;
    if (gotLine) {
      command = line;
      while (!command.empty() &&
             (command.back() == '\n' || command.back() == '\r' ||
              command.back() == ' ')) {
        command.pop_back();
      }
    }
    EnterCriticalSection(&launch.commandLock);
    launch.commands.push_back(command);
    LeaveCriticalSection(&launch.commandLock);
    ReleaseSemaphore(launch.commandCount, 1, nullptr);
    if (!gotLine) return 0;
  }
}

std::string NextCommand() {
  EnterCriticalSection(&launch.commandLock);
  std::string command = launch.commands.front();
  launch.commands.pop_front();
  LeaveCriticalSection(&launch.commandLock);
  return command;
}

bool StartDemo(const std::string& path) {
  // The demo ignores its command line: the path alone.
  if (!StartProgram(path, "", &launch.demo)) return false;
  Report("started", launch.demo.dwProcessId);
  return true;
}

int AnswerQuestion() {
  const DWORD start = GetTickCount();
  HWND box;
  while ((box = FindMessageBox(kQuestionCaption, launch.demo.dwProcessId)) ==
         nullptr) {
    if (DemoHasEnded()) return FailLaunch("the demo ended before asking");
    if (TimedOut(start)) return FailLaunch("no question box came");
    Sleep(kPollMs);
  }
  PressMessageBoxButton(box, launch.wantFullScreen ? IDYES : IDNO);
  Report("answered", launch.wantFullScreen ? "yes" : "no");
  return 0;
}

// Waits for the demo's window, taking the window offered when full screen
// is refused, and holds the loading screen when asked.
int AwaitLaunchedWindow(HWND* found) {
  const DWORD start = GetTickCount();
  HWND window = nullptr;
  bool held = false;
  for (;;) {
    window = FindDemoWindow(launch.demo.dwProcessId);
    if (window != nullptr && launch.holdLoading && !held) {
      PostActivation(window, false);
      held = true;
    }
    if (window != nullptr && IsWindowVisible(window)) break;
    if (HWND refusal =
            FindMessageBox(kRefusalCaption, launch.demo.dwProcessId)) {
      PressMessageBoxButton(refusal, IDYES);
      Report("refused", "1");
    }
    if (DemoHasEnded()) return FailLaunch("the demo ended without a window");
    if (TimedOut(start)) return FailLaunch("no demo window came");
    Sleep(kWindowPollMs);
  }
  Report("window", ClientArea(window));
  Report("screen", ScreenSize());
  *found = window;
  return 0;
}

int ReportExit() {
  DWORD status = 0;
  GetExitCodeProcess(launch.demo.hProcess, &status);
  Report("exit", status);
  return 0;
}

int CloseDemo(HWND window) {
  PostMessageA(window, WM_CLOSE, 0, 0);
  Report("closing", "1");
  if (WaitForSingleObject(launch.demo.hProcess, launch.timeoutMs) !=
      WAIT_OBJECT_0) {
    return FailLaunch("the demo did not end after WM_CLOSE");
  }
  return ReportExit();
}

// Follows the commands until the demo has ended.
int Serve(HWND window) {
  InitializeCriticalSection(&launch.commandLock);
  launch.commandCount = CreateSemaphoreA(nullptr, 0, 1 << 20, nullptr);
  HANDLE reader = CreateThread(nullptr, 0, ReadCommands, nullptr, 0, nullptr);
  if (launch.commandCount == nullptr || reader == nullptr) {
    return FailLaunch("no command reader");
  }
  const HANDLE waitables[] = {launch.demo.hProcess, launch.commandCount};
  for (;;) {
    const DWORD woken = WaitForMultipleObjects(2, waitables, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0) return ReportExit();
    if (woken != WAIT_OBJECT_0 + 1) return FailLaunch("waiting failed");
    const std::string command = NextCommand();
    if (command == "release") {
      PostActivation(window, true);
      Report("released", "1");
    } else if (command == "close") {
      return CloseDemo(window);
    } else if (!command.empty()) {
      Report("unknown_command", command);
    }
  }
}

}  // namespace

int LaunchDemo(const Arguments& args) {
  if (args[1] == "yes") {
    launch.wantFullScreen = true;
  } else if (args[1] != "no") {
    return kHelperUsage;
  }
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--hold-loading") {
      launch.holdLoading = true;
    } else {
      return kHelperUsage;
    }
  }
  if (!StartDemo(args[0])) return FailLaunch("the demo could not be started");
  if (int failed = AnswerQuestion()) return failed;
  HWND window = nullptr;
  if (int failed = AwaitLaunchedWindow(&window)) return failed;
  if (!TakesMessages(window, launch.timeoutMs)) {
    return FailLaunch("the demo did not finish its set-up");
  }
  Report("ready", "1");
  return Serve(window);
}

// ---------------------------------------------------------------------------
// The single steps of the end-to-end test

int AnswerBox(const Arguments& args) {
  int buttonId;
  if (args[1] == "yes") {
    buttonId = IDYES;
  } else if (args[1] == "no") {
    buttonId = IDNO;
  } else if (args[1] == "ok") {
    buttonId = IDOK;
  } else {
    return kHelperUsage;
  }
  DWORD timeoutMs;
  if (!ParseNumber(args[2], &timeoutMs)) return kHelperUsage;
  HWND box = WaitForMessageBox(args[0].c_str(), timeoutMs);
  if (box == nullptr) return Fail("no message box with that caption");
  ReportMessageBox(box, 1);
  // Whether the demo's window existed while the box was up.
  Report("demo_window", FindDemoWindow(0) != nullptr ? "1" : "0");
  PressMessageBoxButton(box, buttonId);
  return 0;
}

int DescribeWindow(const Arguments& args) {
  DWORD timeoutMs;
  if (!ParseNumber(args[0], &timeoutMs)) return kHelperUsage;
  HWND window = WaitForDemoWindow(timeoutMs, true);
  if (window == nullptr) return Fail("no demo window");
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  RECT frame = {};
  GetWindowRect(window, &frame);
  char title[128] = {};
  GetWindowTextA(window, title, sizeof title);
  Report("pid", processId);
  Report("title", title);
  Report("style", static_cast<unsigned long>(GetWindowLongA(window, GWL_STYLE)));
  Report("exstyle",
         static_cast<unsigned long>(GetWindowLongA(window, GWL_EXSTYLE)));
  Report("frame", Rect(frame.left, frame.top, frame.right, frame.bottom));
  Report("client", ClientArea(window));
  Report("iconic", IsIconic(window) ? "1" : "0");
  Report("foreground", GetForegroundWindow() == window ? "1" : "0");
  return 0;
}

int DescribeDisplay(const Arguments&) {
  DEVMODEA mode = {};
  mode.dmSize = sizeof mode;
  EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode);
  Report("mode", std::to_string(mode.dmPelsWidth) + "x" +
                     std::to_string(mode.dmPelsHeight) + "x" +
                     std::to_string(mode.dmBitsPerPel));
  Report("screen", ScreenSize());
  return 0;
}

int DescribeCursor(const Arguments&) {
  CURSORINFO info = {};
  info.cbSize = sizeof info;
  GetCursorInfo(&info);
  Report("cursor_showing", (info.flags & CURSOR_SHOWING) ? "1" : "0");
  return 0;
}

int HoldLoadingScreen(const Arguments& args) {
  DWORD timeoutMs;
  if (!ParseNumber(args[0], &timeoutMs)) return kHelperUsage;
  Report("waiting", "1");
  HWND window = WaitForDemoWindow(timeoutMs, false);
  if (window == nullptr) return Fail("no demo window");
  PostActivation(window, false);
  Report("held", "1");
  return 0;
}

int PingDemo(const Arguments& args) {
  DWORD timeoutMs;
  if (!ParseNumber(args[0], &timeoutMs)) return kHelperUsage;
  HWND window = FindDemoWindow(0);
  if (window == nullptr) return Fail("no demo window");
  const DWORD start = GetTickCount();
  const bool answered = TakesMessages(window, timeoutMs);
  Report("answered", answered ? "1" : "0");
  Report("ms", GetTickCount() - start);
  return 0;
}

// Waits for the demo's window to be gone (it may not have appeared yet),
// then reports the display mode and the cursor and stays LINGER_MS longer.
// Run inside the demo's virtual desktop, it keeps that desktop alive after
// the demo ended.
int WatchDemoEnd(const Arguments& args) {
  DWORD timeoutMs, lingerMs;
  if (!ParseNumber(args[0], &timeoutMs) || !ParseNumber(args[1], &lingerMs)) {
    return kHelperUsage;
  }
  const DWORD start = GetTickCount();
  bool seen = false;
  for (;;) {
    const bool present = FindDemoWindow(0) != nullptr;
    seen = seen || present;
    if (seen && !present) break;
    if (GetTickCount() - start >= timeoutMs) {
      return Fail(seen ? "the demo window stayed" : "no demo window");
    }
    Sleep(kPollMs);
  }
  Report("gone_after_ms", GetTickCount() - start);
  DescribeDisplay(args);
  DescribeCursor(args);
  Sleep(lingerMs);
  return 0;
}

int KillProcess(const Arguments& args) {
  DWORD processId;
  if (!ParseNumber(args[0], &processId)) return kHelperUsage;
  HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, processId);
  if (process == nullptr) return Fail("no such process");
  const bool killed = TerminateProcess(process, 1) != 0;
  CloseHandle(process);
  Report("killed", killed ? "1" : "0");
  return 0;
}

// Posts a key's press and release back to back: both wait in the queue
// together, as with a tap shorter than one frame.
int TapKey(const Arguments& args) {
  DWORD virtualKey;
  if (!ParseNumber(args[0], &virtualKey)) return kHelperUsage;
  HWND window = FindDemoWindow(0);
  if (window == nullptr) return Fail("no demo window");
  const UINT scanCode = MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC);
  const LPARAM down = 1 | static_cast<LPARAM>(scanCode << 16);
  const LPARAM up = down | static_cast<LPARAM>(0xC0000000u);
  // The demo's thread is held while both are posted: otherwise its loop may
  // take the press and look at the key before the release arrives.
  HANDLE demoThread = OpenThread(THREAD_SUSPEND_RESUME, FALSE,
                                 GetWindowThreadProcessId(window, nullptr));
  if (demoThread == nullptr) return Fail("cannot hold the demo's thread");
  const bool held = SuspendThread(demoThread) != static_cast<DWORD>(-1);
  const bool posted = PostMessageA(window, WM_KEYDOWN, virtualKey, down) &&
                      PostMessageA(window, WM_KEYUP, virtualKey, up);
  if (held) ResumeThread(demoThread);
  CloseHandle(demoThread);
  if (!held) return Fail("cannot hold the demo's thread");
  Report("posted", posted ? "1" : "0");
  return posted ? 0 : kHelperFailed;
}

int PostToDemo(const Arguments& args) {
  DWORD message, wParam, lParam;
  if (!ParseNumber(args[0], &message) || !ParseNumber(args[1], &wParam) ||
      !ParseNumber(args[2], &lParam)) {
    return kHelperUsage;
  }
  HWND window = FindDemoWindow(0);
  if (window == nullptr) return Fail("no demo window");
  const bool posted = PostMessageA(window, message, wParam,
                                   static_cast<LPARAM>(lParam)) != 0;
  Report("posted", posted ? "1" : "0");
  return posted ? 0 : kHelperFailed;
}
