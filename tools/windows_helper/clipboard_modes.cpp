// The modes that work on the clipboard and on bitmap files: filling the
// clipboard with a known bitmap, running clipboard_saver.exe with an exact
// command line while answering its boxes, and writing the bitmap variants
// for ImageMagick to decode.
//
// What "fill WHAT" and "run-saver --fill WHAT" put on the clipboard: the
// name of a bitmap variant or of a clipboard shape (dib_fixtures.h), "large"
// (a 24-bit 256 x 256 bitmap), "text" (text and no picture) or "core-header"
// (a bitmap the saver refuses, alone).
//
// run-saver: the saver's command line is EXE in double quotes followed by
// the text of FILE, UTF-8 (nothing at all, or a blank and the path), handed
// to the saver as Unicode. Every box the saver shows is reported (report.h)
// with what holds while it is up: "clipboard_free" (whether the clipboard
// can be opened; not with --hold-clipboard, where the helper holds it) and,
// with --probe-file, "file_held" (whether that file is held closed to other
// openers). Then exit=N, or error=... when the saver did not end within the
// time.
//
// A picture that another program (xclip) offers on the X display reaches
// Wine's clipboard a moment later, when Wine's clipboard manager has taken
// it in. With --await-format NAME --after-sequence N, run-saver first waits
// until the clipboard has changed since the "clipboard" mode reported
// sequence=N and offers the format NAME (CF_DIB, or a registered format such
// as PNG), then until the manager has closed the clipboard again.
#include <windows.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dib.h"
#include "dib_fixtures.h"
#include "message_box_probe.h"
#include "modes.h"
#include "report.h"

namespace {

// A hidden window of our own: under Wine two processes that open the
// clipboard with no owner window may both succeed, so the helper always
// opens it with this window.
HWND CreateClipboardWindow() {
  return CreateWindowExA(0, "STATIC", "windows_helper clipboard", 0, 0, 0, 0,
                         0, nullptr, nullptr, GetModuleHandleA(nullptr),
                         nullptr);
}

bool OpenClipboardFor(HWND window) {
  const DWORD start = GetTickCount();
  while (!OpenClipboard(window)) {  // another program may hold it a moment
    if (GetTickCount() - start > 5000) return false;
    Sleep(kPollMs);
  }
  return true;
}

using ClipboardBlocks = std::vector<std::pair<UINT, Bytes>>;

// The blocks to put on the clipboard for a fill name, in order; false for a
// name there is no fill of.
bool FillBlocks(const std::string& what, ClipboardBlocks* blocks) {
  if (what == "text") {
    static const char kText[] = "no picture here";
    *blocks = {{CF_TEXT, Bytes(kText, kText + sizeof kText)}};
    return true;
  }
  if (what == "core-header") {
    // 2 x 2 at 24 bits behind a 12-byte core header: rows of 8 bytes.
    *blocks = {{CF_DIB, Padded(CoreHeader(2, 2, 24), 16, 0x7F)}};
    return true;
  }
  if (what == "large") {
    // 256 x 256 at 24 bits, 192 KiB of pixels: more than a small disk holds.
    Bytes pixels(256 * 256 * 3);
    for (size_t i = 0; i < pixels.size(); ++i) {
      pixels[i] = static_cast<BYTE>(i * 7);
    }
    *blocks = {{CF_DIB, Concat({InfoHeader({256, 256, 24}), pixels})}};
    return true;
  }
  for (const BitmapVariant& v : BitmapVariants()) {
    if (v.name == what) {
      *blocks = {{CF_DIB, v.dib}};
      return true;
    }
  }
  for (const ClipboardShape& shape : ClipboardShapes()) {
    if (shape.name == what) {
      *blocks = shape.blocks;
      return true;
    }
  }
  return false;
}

// A device-dependent bitmap, in the screen's format, of the picture in `dib`.
HBITMAP DeviceBitmapOf(const Bytes& dib) {
  const auto* info = reinterpret_cast<const BITMAPINFO*>(dib.data());
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap =
      CreateDIBitmap(screen, &info->bmiHeader, CBM_INIT,
                     DibBitsPointer(dib.data()), info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  return bitmap;
}

// Empties the clipboard and puts WHAT on it; reports an error and returns
// false when that failed.
bool FillClipboard(HWND window, const std::string& what) {
  ClipboardBlocks blocks;
  if (!FillBlocks(what, &blocks)) {
    Fail("no such fill: " + what);
    return false;
  }
  if (!OpenClipboardFor(window)) {
    Fail("the clipboard could not be opened to fill it");
    return false;
  }
  EmptyClipboard();
  bool placed = true;
  for (const auto& [format, bytes] : blocks) {
    HANDLE data = format == CF_BITMAP ? DeviceBitmapOf(bytes)
                                      : static_cast<HANDLE>(BlockWith(bytes));
    placed = placed && data && SetClipboardData(format, data);
  }
  CloseClipboard();
  if (!placed) {
    Fail("SetClipboardData failed");
    return false;
  }
  return true;
}

// What else holds while a box is up: whether the saver has let go of the
// clipboard and whether it keeps the output file closed to others.
struct StateProbe {
  HWND clipboardWindow = nullptr;  // null: the helper holds the clipboard
  std::string outputFile;          // empty: not probed
};

void ReportState(const StateProbe& probe) {
  if (probe.clipboardWindow) {
    const bool free = OpenClipboard(probe.clipboardWindow) != FALSE;
    if (free) CloseClipboard();
    Report("clipboard_free", free ? "1" : "0");
  }
  if (!probe.outputFile.empty()) {
    Report("file_held", FileHeldByAnother(probe.outputFile) ? "1" : "0");
  }
}

// The clipboard's change count and the names of the formats it offers.
std::string FormatName(UINT format) {
  if (format == CF_DIB) return "CF_DIB";
  if (format == CF_TEXT) return "CF_TEXT";
  char name[128] = {};
  if (GetClipboardFormatNameA(format, name, sizeof name) > 0) return name;
  return std::to_string(format);
}

// Whether the clipboard offers a format of this name.
bool OffersFormat(const std::string& name) {
  if (name == "CF_DIB") return IsClipboardFormatAvailable(CF_DIB) != FALSE;
  const UINT format = RegisterClipboardFormatA(name.c_str());
  return format != 0 && IsClipboardFormatAvailable(format) != FALSE;
}

struct RunOptions {
  std::string saver;
  std::string awaitFormat;
  DWORD afterSequence = 0;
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

bool ParseRunOptions(const Arguments& args, RunOptions* options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    const bool hasValue = i + 1 < args.size();
    if (option == "--saver" && hasValue) {
      options->saver = args[++i];
    } else if (option == "--tail" && hasValue) {
      options->tailFile = args[++i];
    } else if (option == "--fill" && hasValue) {
      options->fill = args[++i];
    } else if (option == "--probe-file" && hasValue) {
      options->probeFile = args[++i];
    } else if (option == "--hold-file" && hasValue) {
      options->holdFile = args[++i];
    } else if (option == "--timeout-ms" && hasValue) {
      if (!ParseNumber(args[++i], &options->timeoutMs)) return false;
    } else if (option == "--await-format" && hasValue) {
      options->awaitFormat = args[++i];
    } else if (option == "--after-sequence" && hasValue) {
      if (!ParseNumber(args[++i], &options->afterSequence)) return false;
    } else if (option == "--hold-clipboard") {
      options->holdClipboard = true;
    } else {
      return false;
    }
  }
  return !options->saver.empty() && !options->tailFile.empty();
}

int RunSaverWith(const RunOptions& options, HWND window) {
  std::ifstream tailStream(options.tailFile, std::ios::binary);
  if (!tailStream) return Fail("cannot read " + options.tailFile);
  const std::string tail((std::istreambuf_iterator<char>(tailStream)),
                         std::istreambuf_iterator<char>());

  if (!options.fill.empty() && !FillClipboard(window, options.fill)) {
    return kHelperFailed;
  }
  if (!options.awaitFormat.empty()) {
    const DWORD start = GetTickCount();
    while (GetClipboardSequenceNumber() == options.afterSequence ||
           !OffersFormat(options.awaitFormat)) {
      if (GetTickCount() - start > options.timeoutMs) {
        return Fail("the clipboard did not take in " + options.awaitFormat +
                    " within " + std::to_string(options.timeoutMs) + " ms");
      }
      Sleep(kPollMs);
    }
    // The manager may still have the clipboard open while it takes the
    // picture in.
    if (!OpenClipboardFor(window)) {
      return Fail("the clipboard stayed held after taking in " +
                  options.awaitFormat);
    }
    CloseClipboard();
  }
  HANDLE heldFile = INVALID_HANDLE_VALUE;
  if (!options.holdFile.empty()) {
    heldFile = CreateFileA(options.holdFile.c_str(),
                           GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_ALWAYS, 0, nullptr);
    if (heldFile == INVALID_HANDLE_VALUE) {
      return Fail("the file to hold could not be opened");
    }
  }
  if (options.holdClipboard && !OpenClipboardFor(window)) {
    if (heldFile != INVALID_HANDLE_VALUE) CloseHandle(heldFile);
    return Fail("the clipboard could not be opened to hold it");
  }

  PROCESS_INFORMATION process = {};
  if (!StartProgram(options.saver, tail, &process)) {
    if (options.holdClipboard) CloseClipboard();
    if (heldFile != INVALID_HANDLE_VALUE) CloseHandle(heldFile);
    return Fail("the saver could not be started, error " +
                std::to_string(GetLastError()));
  }

  StateProbe probe;
  probe.clipboardWindow = options.holdClipboard ? nullptr : window;
  probe.outputFile = options.probeFile;
  std::set<HWND> answered;
  const DWORD start = GetTickCount();
  bool ended = false;
  while (!ended && GetTickCount() - start <= options.timeoutMs) {
    PumpMessages();
    if (WaitForSingleObject(process.hProcess, kPollMs) == WAIT_OBJECT_0) {
      ended = true;
      break;
    }
    HWND box = FindMessageBox(nullptr, process.dwProcessId);
    if (box && answered.insert(box).second) {
      ReportMessageBox(box, static_cast<int>(answered.size()));
      ReportState(probe);
      PressMessageBoxButton(box, IDOK);
    }
  }

  if (options.holdClipboard) CloseClipboard();
  if (heldFile != INVALID_HANDLE_VALUE) CloseHandle(heldFile);
  int status = 0;
  if (!ended) {
    TerminateProcess(process.hProcess, 99);
    WaitForSingleObject(process.hProcess, 5000);
    status = Fail("the saver did not end within " +
                  std::to_string(options.timeoutMs) + " ms");
  } else {
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    Report("exit", exitCode);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}

}  // namespace

int FillClipboardMode(const Arguments& args) {
  HWND window = CreateClipboardWindow();
  const bool filled = FillClipboard(window, args[0]);
  DestroyWindow(window);
  if (!filled) return kHelperFailed;
  Report("filled", args[0]);
  return 0;
}

int DescribeClipboard(const Arguments&) {
  Report("sequence", GetClipboardSequenceNumber());
  std::string formats;
  if (OpenClipboard(nullptr)) {
    for (UINT format = EnumClipboardFormats(0); format != 0;
         format = EnumClipboardFormats(format)) {
      formats += (formats.empty() ? "" : ",") + FormatName(format);
    }
    CloseClipboard();
  }
  Report("formats", formats);
  return 0;
}

int RunSaver(const Arguments& args) {
  RunOptions options;
  if (!ParseRunOptions(args, &options)) return kHelperUsage;
  HWND window = CreateClipboardWindow();
  const int status = RunSaverWith(options, window);
  DestroyWindow(window);
  return status;
}

int WriteVariants(const Arguments& args) {
  return WriteVariantFiles(args[0]);
}
