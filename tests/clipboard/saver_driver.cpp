// The Windows half of the clipboard saver's end-to-end test. It puts things
// on the clipboard (or holds the clipboard, or the output file), starts
// clipboard_saver.exe with an exact command line, reads and answers every
// message box the saver shows, and prints what happened as JSON lines:
//   {"box": {"caption": ..., "text": ..., "buttons": [...], "icon": ...}}
//   {"exit": N}   or   {"timeout": "what was waited for"}
// The Linux half (saver_end_to_end.py) checks the files and the outcome.
//
// Usage:
//   saver_driver variants FOLDER
//       Writes each picture variant's expected pixels (<name>.ppm), the bitmap
//       file the writer makes of it (<name>.bmp) and manifest.txt.
//   saver_driver run --saver EXE --tail FILE [--fill WHAT] [--hold-clipboard]
//                    [--hold-file PATH] [--probe-file PATH] [--timeout-ms N]
//       The saver's command line is EXE in double quotes followed by the
//       bytes of FILE (nothing at all, or a blank and the path). WHAT is a
//       variant name, "large" (a 24-bit 256 x 256 bitmap), "text" (a clipboard
//       with no bitmap), "core-header" or "v5-header" (bitmaps the writer
//       refuses); without --fill the
//       clipboard is left as it is. While a box is up the driver also tells
//       whether the clipboard can be opened ("clipboardFree", unless it holds
//       the clipboard itself) and, with --probe-file, whether that file is
//       held closed to other openers ("fileHeld").
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "dib_fixtures.h"
#include "message_box_probe.h"

namespace {

constexpr DWORD kPollMs = 20;

// ---------------------------------------------------------------------------
// Output

std::string Json(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

void PrintLine(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// Message boxes of the saver

struct BoxSearch {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK FindBoxOfProcess(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<BoxSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char className[16] = {};
  GetClassNameA(window, className, sizeof className);
  // "#32770" is the class of dialog boxes, message boxes among them.
  if (owner == search->processId && std::strcmp(className, "#32770") == 0 &&
      IsWindowVisible(window)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND FindBox(DWORD processId) {
  BoxSearch search = {processId, nullptr};
  EnumWindows(FindBoxOfProcess, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// What else holds while a box is up: whether the saver has let go of the
// clipboard and whether it keeps the output file closed to others.
struct StateProbe {
  HWND clipboardWindow = nullptr;  // null: the driver holds the clipboard
  std::string outputFile;          // empty: not probed
};

std::string ProbeState(const StateProbe& probe) {
  std::string state;
  if (probe.clipboardWindow) {
    const bool free = OpenClipboard(probe.clipboardWindow) != FALSE;
    if (free) CloseClipboard();
    state += std::string(", \"clipboardFree\": ") + (free ? "true" : "false");
  }
  if (!probe.outputFile.empty()) {
    HANDLE file = CreateFileA(probe.outputFile.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    const bool held = file == INVALID_HANDLE_VALUE &&
                      GetLastError() == ERROR_SHARING_VIOLATION;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    state += std::string(", \"fileHeld\": ") + (held ? "true" : "false");
  }
  return state;
}

// The buttons of a box as a person names them.
std::string ButtonList(const std::vector<int>& buttons) {
  std::string list = "[";
  for (size_t i = 0; i < buttons.size(); ++i) {
    std::string name;
    switch (buttons[i]) {
      case IDOK: name = "OK"; break;
      case IDCANCEL: name = "Cancel"; break;
      case IDYES: name = "Yes"; break;
      case IDNO: name = "No"; break;
      default: name = std::to_string(buttons[i]);
    }
    list += (i ? ", " : "") + Json(name);
  }
  return list + "]";
}

// Prints the box's caption, text, buttons and icon and the state around it,
// then presses OK.
void ReadAndAnswer(HWND box, const StateProbe& probe) {
  char caption[256] = {};
  GetWindowTextA(box, caption, sizeof caption);
  const MessageBoxReading reading = ReadMessageBox(box);
  PrintLine("{\"box\": {\"caption\": " + Json(caption) + ", \"text\": " +
            Json(reading.text) + ", \"buttons\": " + ButtonList(reading.buttons) +
            ", \"icon\": " + Json(reading.icon) + ProbeState(probe) + "}}");
  PressMessageBoxButton(box, IDOK);
}

// ---------------------------------------------------------------------------
// The clipboard

// A hidden window of our own: under Wine two processes that open the
// clipboard with no owner window may both succeed, so the driver always
// opens it with this window.
HWND CreateClipboardWindow() {
  return CreateWindowExA(0, "STATIC", "saver_driver clipboard", 0, 0, 0, 0, 0,
                         nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

bool OpenClipboardFor(HWND window) {
  const DWORD start = GetTickCount();
  while (!OpenClipboard(window)) {  // another program may hold it a moment
    if (GetTickCount() - start > 5000) return false;
    Sleep(kPollMs);
  }
  return true;
}

// The DIB to put on the clipboard for a --fill name; empty for "text".
bool FillBytes(const std::string& what, Bytes* dib) {
  if (what == "text") return true;
  if (what == "core-header") {
    // 2 x 2 at 24 bits behind a 12-byte core header: rows of 8 bytes.
    *dib = Padded(CoreHeader(2, 2, 24), 16, 0x7F);
    return true;
  }
  if (what == "large") {
    // 256 x 256 at 24 bits, 192 KiB of pixels: more than a small disk holds.
    Bytes pixels(256 * 256 * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<BYTE>(i * 7);
    *dib = Concat({InfoHeader({256, 256, 24}), pixels});
    return true;
  }
  if (what == "v5-header") {
    InfoHeaderFields fields = {2, 2, 24};
    fields.headerBytes = sizeof(BITMAPV5HEADER);
    *dib = Padded(InfoHeader(fields), 16, 0x7F);
    return true;
  }
  for (const BitmapVariant& v : BitmapVariants()) {
    if (v.name == what) {
      *dib = v.dib;
      return true;
    }
  }
  return false;
}

bool FillClipboard(HWND window, const std::string& what) {
  Bytes dib;
  if (!FillBytes(what, &dib)) {
    PrintLine("{\"error\": " + Json("no such fill: " + what) + "}");
    return false;
  }
  if (!OpenClipboardFor(window)) {
    PrintLine("{\"error\": \"the clipboard could not be opened to fill it\"}");
    return false;
  }
  EmptyClipboard();
  HANDLE set = nullptr;
  if (dib.empty()) {
    static const char kText[] = "no picture here";
    HGLOBAL text = GlobalAlloc(GMEM_MOVEABLE, sizeof kText);
    std::memcpy(GlobalLock(text), kText, sizeof kText);
    GlobalUnlock(text);
    set = SetClipboardData(CF_TEXT, text);
  } else {
    set = SetClipboardData(CF_DIB, BlockWith(dib));
  }
  CloseClipboard();
  if (!set) {
    PrintLine("{\"error\": \"SetClipboardData failed\"}");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Running the saver

struct RunOptions {
  std::string saver;
  std::string tailFile;
  std::string fill;
  std::string holdFile;
  std::string probeFile;
  bool holdClipboard = false;
  DWORD timeoutMs = 30000;
};

void PumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

int Run(const RunOptions& options) {
  std::ifstream tailStream(options.tailFile, std::ios::binary);
  if (!tailStream) {
    PrintLine("{\"error\": " + Json("cannot read " + options.tailFile) + "}");
    return 1;
  }
  const std::string tail((std::istreambuf_iterator<char>(tailStream)),
                         std::istreambuf_iterator<char>());

  HWND window = CreateClipboardWindow();
  if (!options.fill.empty() && !FillClipboard(window, options.fill)) return 1;

  HANDLE heldFile = INVALID_HANDLE_VALUE;
  if (!options.holdFile.empty()) {
    heldFile = CreateFileA(options.holdFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                           0, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (heldFile == INVALID_HANDLE_VALUE) {
      PrintLine("{\"error\": \"the file to hold could not be opened\"}");
      return 1;
    }
  }
  if (options.holdClipboard && !OpenClipboardFor(window)) {
    PrintLine("{\"error\": \"the clipboard could not be opened to hold it\"}");
    return 1;
  }

  std::string commandLine = "\"" + options.saver + "\"" + tail;
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(options.saver.c_str(), line.data(), nullptr, nullptr,
                      FALSE, 0, nullptr, nullptr, &startup, &process)) {
    PrintLine("{\"error\": " +
              Json("the saver could not be started, error " +
                   std::to_string(GetLastError())) + "}");
    return 1;
  }

  StateProbe probe;
  probe.clipboardWindow = options.holdClipboard ? nullptr : window;
  probe.outputFile = options.probeFile;
  std::set<HWND> answered;
  const DWORD start = GetTickCount();
  bool ended = false;
  while (!ended) {
    PumpMessages();
    if (WaitForSingleObject(process.hProcess, kPollMs) == WAIT_OBJECT_0) {
      ended = true;
      break;
    }
    HWND box = FindBox(process.dwProcessId);
    if (box && answered.insert(box).second) ReadAndAnswer(box, probe);
    if (GetTickCount() - start > options.timeoutMs) break;
  }

  if (options.holdClipboard) CloseClipboard();
  if (heldFile != INVALID_HANDLE_VALUE) CloseHandle(heldFile);
  if (!ended) {
    TerminateProcess(process.hProcess, 99);
    WaitForSingleObject(process.hProcess, 5000);
    PrintLine("{\"timeout\": " +
              Json("the saver did not end within " +
                   std::to_string(options.timeoutMs) + " ms") + "}");
  } else {
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    PrintLine("{\"exit\": " + std::to_string(exitCode) + "}");
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  DestroyWindow(window);
  return ended ? 0 : 1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: saver_driver variants FOLDER\n"
               "       saver_driver run --saver EXE --tail FILE [--fill WHAT]\n"
               "                    [--hold-clipboard] [--hold-file PATH]\n"
               "                    [--probe-file PATH] [--timeout-ms N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "variants") == 0) {
    return WriteVariantFiles(argv[2]);
  }
  if (argc < 2 || std::strcmp(argv[1], "run") != 0) return Usage();
  RunOptions options;
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--saver" && hasValue) {
      options.saver = argv[++i];
    } else if (option == "--tail" && hasValue) {
      options.tailFile = argv[++i];
    } else if (option == "--fill" && hasValue) {
      options.fill = argv[++i];
    } else if (option == "--probe-file" && hasValue) {
      options.probeFile = argv[++i];
    } else if (option == "--hold-file" && hasValue) {
      options.holdFile = argv[++i];
    } else if (option == "--timeout-ms" && hasValue) {
      options.timeoutMs = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 10));
    } else if (option == "--hold-clipboard") {
      options.holdClipboard = true;
    } else {
      return Usage();
    }
  }
  if (options.saver.empty() || options.tailFile.empty()) return Usage();
  return Run(options);
}
