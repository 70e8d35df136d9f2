#include "message_box_probe.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "pixel_canvas.h"

namespace {

constexpr int kTextControlId = 0xFFFF;

struct StockIcon {
  const char* name;
  const char* resource;  // LoadIconA(nullptr, resource)
  long style;            // the MB_ICON* bits that show it
};

const StockIcon kStockIcons[] = {
    {"question", IDI_QUESTION, MB_ICONQUESTION},
    {"exclamation", IDI_EXCLAMATION, MB_ICONEXCLAMATION},
    {"error", IDI_HAND, MB_ICONERROR},
    {"information", IDI_ASTERISK, MB_ICONINFORMATION},
};

// A window's text as UTF-8.
std::string WindowTextOf(HWND window) {
  wchar_t text[1024] = {};
  const int length =
      GetWindowTextW(window, text, static_cast<int>(std::size(text)));
  if (length <= 0) return "";
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0,
                                        nullptr, nullptr);
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, &utf8[0], bytes, nullptr,
                      nullptr);
  return utf8;
}

bool SameColour(uint32_t a, uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int difference = static_cast<int>((a >> shift) & 0xFF) -
                           static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(difference) > 24) return false;
  }
  return true;
}

// Both canvases have the same size. SameColour looks at the colour bytes
// only, so the raw bits compare as they are.
int CountDifferences(const PixelCanvas& a, const PixelCanvas& b) {
  const uint32_t* first = a.FlushedBits();
  const uint32_t* second = b.FlushedBits();
  const size_t pixels = static_cast<size_t>(a.width()) * a.height();
  int count = 0;
  for (size_t i = 0; i < pixels; ++i) {
    if (!SameColour(first[i], second[i])) ++count;
  }
  return count;
}

struct ChildSearch {
  HWND icon = nullptr;
  std::vector<int> buttons;
};

BOOL CALLBACK CollectChild(HWND child, LPARAM context) {
  auto* search = reinterpret_cast<ChildSearch*>(context);
  if (!IsWindowVisible(child)) return TRUE;
  char className[32] = {};
  GetClassNameA(child, className, sizeof className);
  const LONG style = GetWindowLongA(child, GWL_STYLE);
  if (lstrcmpiA(className, "Static") == 0 &&
      (style & SS_TYPEMASK) == SS_ICON) {
    search->icon = child;
  } else if (lstrcmpiA(className, "Button") == 0) {
    search->buttons.push_back(GetDlgCtrlID(child));
  }
  return TRUE;
}

// Tells the stock icon shown by an icon control from what is on screen:
// each candidate is drawn over the control's own background colour and
// compared pixel by pixel. "unknown" while the control is not painted yet
// or when no candidate matches clearly.
std::string IdentifyIcon(HWND control) {
  RECT client = {};
  GetClientRect(control, &client);
  const int width = client.right;
  const int height = client.bottom;
  if (width <= 0 || height <= 0) return "unknown";

  PixelCanvas shown(width, height);
  if (!shown.ready()) return "unknown";
  // Read from the screen: a window DC of another process shows nothing.
  POINT origin = {0, 0};
  ClientToScreen(control, &origin);
  HDC screen = GetDC(nullptr);
  BitBlt(shown.dc(), 0, 0, width, height, screen, origin.x, origin.y,
         SRCCOPY);
  ReleaseDC(nullptr, screen);

  // An icon's corners are transparent: they show the background.
  const uint32_t background = shown.pixel(0, 0);
  const char* best = nullptr;
  int bestDifferences = width * height;
  int secondDifferences = width * height;
  PixelCanvas drawn(width, height);
  if (!drawn.ready()) return "unknown";
  for (const StockIcon& stock : kStockIcons) {
    drawn.Fill(background);
    DrawIconEx(drawn.dc(), 0, 0, LoadIconA(nullptr, stock.resource), width,
               height, 0, nullptr, DI_NORMAL);
    const int differences = CountDifferences(shown, drawn);
    if (differences < bestDifferences) {
      secondDifferences = bestDifferences;
      bestDifferences = differences;
      best = stock.name;
    } else if (differences < secondDifferences) {
      secondDifferences = differences;
    }
  }
  const int area = width * height;
  if (best != nullptr && bestDifferences * 20 < area &&
      bestDifferences * 4 < secondDifferences) {
    return best;
  }
  return "unknown";
}

}  // namespace

HWND FindMessageBox(const char* caption, DWORD processId) {
  // "#32770" is the class of dialog boxes, message boxes included; the
  // demo's own window has the same caption but another class.
  HWND box = nullptr;
  while ((box = FindWindowExA(nullptr, box, "#32770", caption)) != nullptr) {
    DWORD owner = 0;
    GetWindowThreadProcessId(box, &owner);
    if ((processId == 0 || owner == processId) && IsWindowVisible(box)) {
      return box;
    }
  }
  return nullptr;
}

HWND WaitForMessageBox(const char* caption, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    HWND box = FindMessageBox(caption, 0);
    if (box != nullptr) return box;
    if (GetTickCount() - start >= timeoutMs) return nullptr;
    Sleep(kPollMs);
  }
}

MessageBoxReading ReadMessageBox(HWND box) {
  MessageBoxReading reading;
  reading.caption = WindowTextOf(box);
  reading.text = WindowTextOf(GetDlgItem(box, kTextControlId));

  ChildSearch search;
  EnumChildWindows(box, CollectChild, reinterpret_cast<LPARAM>(&search));
  reading.buttons = search.buttons;
  // A box without an icon may still have the icon control, holding none.
  if (search.icon == nullptr || SendMessageA(search.icon, STM_GETICON, 0, 0) == 0) {
    reading.icon = "none";
    return reading;
  }
  // The box may not have painted its icon yet.
  const DWORD start = GetTickCount();
  do {
    reading.icon = IdentifyIcon(search.icon);
    if (reading.icon != "unknown") break;
    Sleep(kPollMs);
  } while (GetTickCount() - start < 5000);
  return reading;
}

void PressMessageBoxButton(HWND box, int buttonId) {
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(box, buttonId)));
}

std::string ButtonNames(const std::vector<int>& buttons) {
  std::string names;
  for (int id : buttons) {
    if (!names.empty()) names += ",";
    switch (id) {
      case IDOK: names += "IDOK"; break;
      case IDCANCEL: names += "IDCANCEL"; break;
      case IDABORT: names += "IDABORT"; break;
      case IDRETRY: names += "IDRETRY"; break;
      case IDIGNORE: names += "IDIGNORE"; break;
      case IDYES: names += "IDYES"; break;
      case IDNO: names += "IDNO"; break;
      default: names += std::to_string(id); break;
    }
  }
  return names;
}

long MessageBoxStyleOf(const MessageBoxReading& reading) {
  long style;
  if (reading.buttons == std::vector<int>{IDOK}) {
    style = MB_OK;
  } else if (reading.buttons == std::vector<int>{IDYES, IDNO}) {
    style = MB_YESNO;
  } else if (reading.buttons == std::vector<int>{IDOK, IDCANCEL}) {
    style = MB_OKCANCEL;
  } else if (reading.buttons == std::vector<int>{IDYES, IDNO, IDCANCEL}) {
    style = MB_YESNOCANCEL;
  } else {
    return -1;
  }
  if (reading.icon == "none") return style;
  for (const StockIcon& stock : kStockIcons) {
    if (reading.icon == stock.name) return style | stock.style;
  }
  return -1;
}
