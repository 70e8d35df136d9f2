// Finds a message box by its caption, reads it the way a person would (its
// text, its buttons, its icon) and presses one of its buttons. Works on a box
// of this process (from another thread) and of another process alike.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// How often a wait for another program (its box, its window, its end, the
// clipboard it holds) looks again.
constexpr DWORD kPollMs = 20;

// Texts are read as Unicode and held as UTF-8, so a path in any language
// comes through intact whatever the reading program's code page.
struct MessageBoxReading {
  std::string caption;       // the box's title
  std::string text;          // the static control with id 0xFFFF
  std::vector<int> buttons;  // push-button ids in window order (IDYES, ...)
  std::string icon;          // "question", "exclamation", "error",
                             // "information", "none" or "unknown"
};

// A visible top-level dialog window (a message box) with this caption (any
// caption when null) that belongs to this process id (any process when 0);
// null when there is none.
HWND FindMessageBox(const char* caption, DWORD processId);

// Polls for a top-level dialog window with this caption until timeoutMs has
// passed; null when none appeared.
HWND WaitForMessageBox(const char* caption, DWORD timeoutMs);

// Reads the box. The icon is told by its pixels, compared with the stock
// icons drawn here, since an icon handle of another process cannot be used.
MessageBoxReading ReadMessageBox(HWND box);

// Posts the command of the button with this id, as a click would.
void PressMessageBoxButton(HWND box, int buttonId);

// "IDYES,IDNO"-style names of button ids, for messages and driver output.
std::string ButtonNames(const std::vector<int>& buttons);

// MB_ style bits (buttons and icon) that a reading shows; -1 when the
// buttons or the icon match no style.
long MessageBoxStyleOf(const MessageBoxReading& reading);
