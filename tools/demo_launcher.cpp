// Starts aggregation_demo.exe, answers its opening question for the user,
// and closes the demo when told to. scripts/demo.sh uses it to record the
// demo where no one is at the screen; the package test uses it to run the
// demo from the unpacked zip.
//
//   demo_launcher DEMO_EXE yes|no [--hold-loading] [--timeout MS]
//
// yes asks for full screen (run it inside a Wine virtual desktop, where the
// mode change is accepted); no asks for a window. If full screen is refused
// anyway, the launcher takes the offered window.
//
// --hold-loading keeps the loading screen up: as soon as the demo's window
// exists it is told it was minimised, so the demo draws nothing after its
// set-up until the "release" command below. Growing the cluster takes only
// a tenth of a second; this is how a screenshot can catch "I am loading.".
//
// One "key=value" line per step on standard output, flushed at once:
//   started=PID        the demo is running (its Windows process id)
//   answered=yes|no    the question was answered
//   refused=1          full screen was refused; the window was taken instead
//   window=L,T,R,B     the demo's client area in screen coordinates
//   screen=WxH         the screen's size while the demo runs
//   ready=1            set-up is over: the demo's loop takes messages
//   released=1         (after "release") the demo may draw again
//   closing=1          the demo was asked to close its window
//   exit=N             the demo's exit status
//   error=TEXT         something did not come in time; the demo was ended
//
// Commands, one per line on standard input:
//   release            lets a held demo draw
//   close              asks the demo to close its window (as the window's
//                      close button does) and waits for the process to end
// The end of standard input counts as "close", so a script that dies takes
// the demo with it. If the demo ends by itself (Escape), the launcher
// reports its status and ends too.
//
// Exit status: 0 when the demo ran and ended, 2 on any error, 64 on a bad
// command line.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

namespace {

constexpr const char* kQuestionCaption = "Diffusion-Limited Aggregation";
constexpr const char* kRefusalCaption = "BAD!!";
constexpr const char* kDemoWindowClass = "c";
constexpr const char* kDialogClass = "#32770";  // message boxes are dialogs
constexpr int kFailed = 2;
constexpr int kUsage = 64;
constexpr DWORD kPollMs = 1;

struct Launcher {
  PROCESS_INFORMATION demo = {};
  DWORD timeoutMs = 60000;
  bool holdLoading = false;
  bool wantFullScreen = false;

  // Commands read from standard input by the reader thread.
  CRITICAL_SECTION commandLock;
  std::deque<std::string> commands;
  HANDLE commandCount = nullptr;  // semaphore: one count per queued command
};

Launcher launcher;

void Report(const char* key, const std::string& value) {
  std::printf("%s=%s\n", key, value.c_str());
  std::fflush(stdout);
}

// Ends the demo this launcher started, so that no error leaves it behind.
int Fail(const std::string& what) {
  Report("error", what);
  if (launcher.demo.hProcess != nullptr) {
    TerminateProcess(launcher.demo.hProcess, 1);
  }
  return kFailed;
}

bool DemoHasEnded() {
  return WaitForSingleObject(launcher.demo.hProcess, 0) == WAIT_OBJECT_0;
}

bool TimedOut(DWORD start) {
  return GetTickCount() - start >= launcher.timeoutMs;
}

// The first top-level window of this class and caption that belongs to the
// demo's process (another copy of the demo may be running beside it).
HWND FindDemoOwnedWindow(const char* className, const char* caption) {
  HWND window = nullptr;
  while ((window = FindWindowExA(nullptr, window, className, caption)) !=
         nullptr) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == launcher.demo.dwProcessId) return window;
  }
  return nullptr;
}

HWND FindVisibleBox(const char* caption) {
  HWND box = FindDemoOwnedWindow(kDialogClass, caption);
  return box != nullptr && IsWindowVisible(box) ? box : nullptr;
}

void PressButton(HWND box, int buttonId) {
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(box, buttonId)));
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
    EnterCriticalSection(&launcher.commandLock);
    launcher.commands.push_back(command);
    LeaveCriticalSection(&launcher.commandLock);
    ReleaseSemaphore(launcher.commandCount, 1, nullptr);
    if (!gotLine) return 0;
  }
}

std::string NextCommand() {
  EnterCriticalSection(&launcher.commandLock);
  std::string command = launcher.commands.front();
  launcher.commands.pop_front();
  LeaveCriticalSection(&launcher.commandLock);
  return command;
}

bool StartDemo(const char* path) {
  // The demo ignores its command line; the path alone, quoted for blanks.
  std::string commandLine = std::string("\"") + path + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  if (!CreateProcessA(path, &commandLine[0], nullptr, nullptr, FALSE, 0,
                      nullptr, nullptr, &startup, &launcher.demo)) {
    return false;
  }
  Report("started", std::to_string(launcher.demo.dwProcessId));
  return true;
}

int AnswerQuestion() {
  const DWORD start = GetTickCount();
  HWND box;
  while ((box = FindVisibleBox(kQuestionCaption)) == nullptr) {
    if (DemoHasEnded()) return Fail("the demo ended before asking");
    if (TimedOut(start)) return Fail("no question box came");
    Sleep(kPollMs);
  }
  PressButton(box, launcher.wantFullScreen ? IDYES : IDNO);
  Report("answered", launcher.wantFullScreen ? "yes" : "no");
  return 0;
}

// Waits for the demo's window, taking the window offered when full screen
// is refused. With --hold-loading the window is told at once that it was
// minimised: the message waits in the queue through the set-up, and the
// loop handles it before its first frame.
int WaitForDemoWindow(HWND* found) {
  const DWORD start = GetTickCount();
  HWND window = nullptr;
  bool held = false;
  for (;;) {
    window = FindDemoOwnedWindow(kDemoWindowClass, nullptr);
    if (window != nullptr && launcher.holdLoading && !held) {
      PostMessageA(window, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0);
      held = true;
    }
    if (window != nullptr && IsWindowVisible(window)) break;
    if (HWND refusal = FindVisibleBox(kRefusalCaption)) {
      PressButton(refusal, IDYES);
      Report("refused", "1");
    }
    if (DemoHasEnded()) return Fail("the demo ended without a window");
    if (TimedOut(start)) return Fail("no demo window came");
    Sleep(kPollMs);
  }
  RECT client = {};
  GetClientRect(window, &client);
  POINT origin = {0, 0};
  ClientToScreen(window, &origin);
  Report("window", std::to_string(origin.x) + "," + std::to_string(origin.y) +
                       "," + std::to_string(origin.x + client.right) + "," +
                       std::to_string(origin.y + client.bottom));
  Report("screen", std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "x" +
                       std::to_string(GetSystemMetrics(SM_CYSCREEN)));
  *found = window;
  return 0;
}

// The demo answers a sent message only once it takes messages, that is once
// the loading screen is drawn and the cluster has grown.
int WaitUntilReady(HWND window) {
  DWORD_PTR result = 0;
  if (SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL,
                          launcher.timeoutMs, &result) == 0) {
    return Fail("the demo did not finish its set-up");
  }
  Report("ready", "1");
  return 0;
}

int ReportExit() {
  DWORD status = 0;
  GetExitCodeProcess(launcher.demo.hProcess, &status);
  Report("exit", std::to_string(status));
  return 0;
}

int CloseDemo(HWND window) {
  PostMessageA(window, WM_CLOSE, 0, 0);
  Report("closing", "1");
  if (WaitForSingleObject(launcher.demo.hProcess, launcher.timeoutMs) !=
      WAIT_OBJECT_0) {
    return Fail("the demo did not end after WM_CLOSE");
  }
  return ReportExit();
}

// Follows the commands until the demo has ended.
int Serve(HWND window) {
  InitializeCriticalSection(&launcher.commandLock);
  launcher.commandCount = CreateSemaphoreA(nullptr, 0, 1 << 20, nullptr);
  HANDLE reader = CreateThread(nullptr, 0, ReadCommands, nullptr, 0, nullptr);
  if (launcher.commandCount == nullptr || reader == nullptr) {
    return Fail("no command reader");
  }
  const HANDLE waitables[] = {launcher.demo.hProcess, launcher.commandCount};
  for (;;) {
    const DWORD woken = WaitForMultipleObjects(2, waitables, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0) return ReportExit();
    if (woken != WAIT_OBJECT_0 + 1) return Fail("waiting failed");
    const std::string command = NextCommand();
    if (command == "release") {
      PostMessageA(window, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
      Report("released", "1");
    } else if (command == "close") {
      return CloseDemo(window);
    } else if (!command.empty()) {
      Report("unknown_command", command);
    }
  }
}

int Usage() {
  std::fprintf(stderr,
               "usage: demo_launcher DEMO_EXE yes|no [--hold-loading] "
               "[--timeout MS]\n");
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const char* demoPath = argv[1];
  if (std::strcmp(argv[2], "yes") == 0) {
    launcher.wantFullScreen = true;
  } else if (std::strcmp(argv[2], "no") != 0) {
    return Usage();
  }
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--hold-loading") == 0) {
      launcher.holdLoading = true;
    } else if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
      launcher.timeoutMs = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      return Usage();
    }
  }

  if (!StartDemo(demoPath)) return Fail("the demo could not be started");
  if (int failed = AnswerQuestion()) return failed;
  HWND window = nullptr;
  if (int failed = WaitForDemoWindow(&window)) return failed;
  if (int failed = WaitUntilReady(window)) return failed;
  return Serve(window);
}
