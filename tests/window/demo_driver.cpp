// The Windows half of the end-to-end test: started under Wine next to the
// running demo, it answers the demo's message boxes and reports what the
// demo's window and the display look like. Each command does one bounded
// thing, prints "key=value" lines and exits 0, or prints "error=..." and
// exits 2 when what it waited for did not come.
//
//   demo_driver answer CAPTION yes|no|ok TIMEOUT_MS
//   demo_driver window TIMEOUT_MS
//   demo_driver hold TIMEOUT_MS
//   demo_driver watch TIMEOUT_MS LINGER_MS
//   demo_driver display
//   demo_driver cursor
//   demo_driver ping TIMEOUT_MS
//   demo_driver post MESSAGE WPARAM LPARAM
//   demo_driver tap VIRTUAL_KEY
//   demo_driver kill PROCESS_ID
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "message_box_probe.h"

namespace {

constexpr int kFailed = 2;

// Line feeds and backslashes escaped, so that each value stays on its line.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

DWORD ParseNumber(const char* text) {
  return static_cast<DWORD>(std::strtoul(text, nullptr, 0));
}

int Fail(const char* what) {
  std::printf("error=%s\n", what);
  return kFailed;
}

// The demo's window: the top-level window of its class "c".
HWND WaitForDemoWindow(DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    HWND window = FindWindowA("c", nullptr);
    if (window != nullptr && IsWindowVisible(window)) return window;
    if (GetTickCount() - start >= timeoutMs) return nullptr;
    Sleep(20);
  }
}

int Answer(const char* caption, const char* button, DWORD timeoutMs) {
  int buttonId;
  if (std::strcmp(button, "yes") == 0) {
    buttonId = IDYES;
  } else if (std::strcmp(button, "no") == 0) {
    buttonId = IDNO;
  } else if (std::strcmp(button, "ok") == 0) {
    buttonId = IDOK;
  } else {
    return Fail("unknown button");
  }
  HWND box = WaitForMessageBox(caption, timeoutMs);
  if (box == nullptr) return Fail("no message box with that caption");
  const MessageBoxReading reading = ReadMessageBox(box);
  DWORD processId = 0;
  GetWindowThreadProcessId(box, &processId);
  std::printf("pid=%lu\n", processId);
  std::printf("text=%s\n", Escaped(reading.text).c_str());
  std::printf("buttons=%s\n", ButtonNames(reading.buttons).c_str());
  std::printf("icon=%s\n", reading.icon.c_str());
  std::printf("style=0x%lx\n", MessageBoxStyleOf(reading));
  // Whether the demo's window existed while the box was up.
  std::printf("demo_window=%d\n", FindWindowA("c", nullptr) != nullptr);
  std::fflush(stdout);
  PressMessageBoxButton(box, buttonId);
  return 0;
}

int DescribeWindow(DWORD timeoutMs) {
  HWND window = WaitForDemoWindow(timeoutMs);
  if (window == nullptr) return Fail("no demo window");
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  RECT frame = {};
  GetWindowRect(window, &frame);
  RECT client = {};
  GetClientRect(window, &client);
  POINT origin = {0, 0};
  ClientToScreen(window, &origin);
  char title[128] = {};
  GetWindowTextA(window, title, sizeof title);
  std::printf("pid=%lu\n", processId);
  std::printf("title=%s\n", title);
  std::printf("style=0x%lx\n", GetWindowLongA(window, GWL_STYLE));
  std::printf("exstyle=0x%lx\n", GetWindowLongA(window, GWL_EXSTYLE));
  std::printf("frame=%ld,%ld,%ld,%ld\n", frame.left, frame.top, frame.right,
              frame.bottom);
  // The client area in screen coordinates: left, top, right, bottom.
  std::printf("client=%ld,%ld,%ld,%ld\n", origin.x, origin.y,
              origin.x + client.right, origin.y + client.bottom);
  std::printf("iconic=%d\n", IsIconic(window) ? 1 : 0);
  std::printf("foreground=%d\n", GetForegroundWindow() == window ? 1 : 0);
  return 0;
}

int DescribeDisplay() {
  DEVMODEA mode = {};
  mode.dmSize = sizeof mode;
  EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode);
  std::printf("mode=%lux%lux%lu\n", mode.dmPelsWidth, mode.dmPelsHeight,
              mode.dmBitsPerPel);
  std::printf("screen=%dx%d\n", GetSystemMetrics(SM_CXSCREEN),
              GetSystemMetrics(SM_CYSCREEN));
  return 0;
}

// Whether the demo's thread takes messages: a sent message is answered only
// by a thread that is in a message call.
int Ping(DWORD timeoutMs) {
  HWND window = FindWindowA("c", nullptr);
  if (window == nullptr) return Fail("no demo window");
  DWORD_PTR result = 0;
  const DWORD start = GetTickCount();
  const bool answered =
      SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, timeoutMs,
                          &result) != 0;
  std::printf("answered=%d\n", answered ? 1 : 0);
  std::printf("ms=%lu\n", GetTickCount() - start);
  return 0;
}

// Waits for the demo's window to exist and at once posts it the activation
// message of a minimised window. The window exists a good while before the
// loop's first pass (set-up with its fonts and the cluster growth comes
// between), and the loop handles this message before it would draw: so the
// loading screen stays up, and no frame is drawn until the window is told
// it is active again. The activations that the system sends while the
// window opens are sent, not posted, so none of them comes after this one.
int Hold(DWORD timeoutMs) {
  std::printf("waiting=1\n");
  std::fflush(stdout);
  const DWORD start = GetTickCount();
  HWND window;
  while ((window = FindWindowA("c", nullptr)) == nullptr) {
    if (GetTickCount() - start >= timeoutMs) return Fail("no demo window");
    Sleep(1);
  }
  PostMessageA(window, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0);
  std::printf("held=1\n");
  return 0;
}

// Whether the cursor shows on this desktop (the demo hides it in full
// screen).
int Cursor() {
  CURSORINFO info = {};
  info.cbSize = sizeof info;
  GetCursorInfo(&info);
  std::printf("cursor_showing=%d\n", (info.flags & CURSOR_SHOWING) ? 1 : 0);
  return 0;
}

// Waits for the demo's window to be gone (it may not have appeared yet),
// then reports the display mode and the cursor and stays lingerMs longer. Run inside the
// demo's virtual desktop, it keeps that desktop alive after the demo ended.
int Watch(DWORD timeoutMs, DWORD lingerMs) {
  const DWORD start = GetTickCount();
  bool seen = false;
  for (;;) {
    const bool present = FindWindowA("c", nullptr) != nullptr;
    seen = seen || present;
    if (seen && !present) break;
    if (GetTickCount() - start >= timeoutMs) {
      return Fail(seen ? "the demo window stayed" : "no demo window");
    }
    Sleep(20);
  }
  std::printf("gone_after_ms=%lu\n", GetTickCount() - start);
  DescribeDisplay();
  Cursor();
  std::fflush(stdout);
  Sleep(lingerMs);
  return 0;
}

int Kill(DWORD processId) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, processId);
  if (process == nullptr) return Fail("no such process");
  const bool killed = TerminateProcess(process, 1) != 0;
  CloseHandle(process);
  std::printf("killed=%d\n", killed ? 1 : 0);
  return 0;
}

// Posts a key's press and release back to back: both wait in the queue
// together, as with a tap shorter than one frame.
int Tap(DWORD virtualKey) {
  HWND window = FindWindowA("c", nullptr);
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
  std::printf("posted=%d\n", posted ? 1 : 0);
  return posted ? 0 : kFailed;
}

int Post(const char* message, const char* wParam, const char* lParam) {
  HWND window = FindWindowA("c", nullptr);
  if (window == nullptr) return Fail("no demo window");
  const bool posted =
      PostMessageA(window, ParseNumber(message), ParseNumber(wParam),
                   static_cast<LPARAM>(ParseNumber(lParam))) != 0;
  std::printf("posted=%d\n", posted ? 1 : 0);
  return posted ? 0 : kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "answer" && argc == 5) {
    return Answer(argv[2], argv[3], ParseNumber(argv[4]));
  }
  if (command == "window" && argc == 3) return DescribeWindow(ParseNumber(argv[2]));
  if (command == "display" && argc == 2) return DescribeDisplay();
  if (command == "hold" && argc == 3) return Hold(ParseNumber(argv[2]));
  if (command == "watch" && argc == 4) {
    return Watch(ParseNumber(argv[2]), ParseNumber(argv[3]));
  }
  if (command == "cursor" && argc == 2) return Cursor();
  if (command == "kill" && argc == 3) return Kill(ParseNumber(argv[2]));
  if (command == "ping" && argc == 3) return Ping(ParseNumber(argv[2]));
  if (command == "tap" && argc == 3) return Tap(ParseNumber(argv[2]));
  if (command == "post" && argc == 5) return Post(argv[2], argv[3], argv[4]);
  std::fprintf(stderr,
               "usage: demo_driver answer CAPTION yes|no|ok TIMEOUT_MS\n"
               "       demo_driver window TIMEOUT_MS\n"
               "       demo_driver hold TIMEOUT_MS\n"
               "       demo_driver watch TIMEOUT_MS LINGER_MS\n"
               "       demo_driver display\n"
               "       demo_driver cursor\n"
               "       demo_driver ping TIMEOUT_MS\n"
               "       demo_driver post MESSAGE WPARAM LPARAM\n"
               "       demo_driver tap VIRTUAL_KEY\n"
               "       demo_driver kill PROCESS_ID\n");
  return kFailed;
}
