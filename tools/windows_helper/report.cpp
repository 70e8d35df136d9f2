/*
 * Turns each fact into one escaped "key=value" line on standard output, flushed at once. Fail,
 * ParseNumber and ReportMessageBox build on Report, so every mode writes its results the same way.
 */
#include "report.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "message_box_probe.h"

namespace {

std::string Escaped(const std::string& text) {
  std::string out;
  // The bytes are read as unsigned, so each byte of a UTF-8 character above 0x7F gets its own
  // escape: "é" becomes "\xc3\xa9".
  for (unsigned char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default:
        // DEL (0x7F) and control bytes other than the three named above also get \xHH; eight chars
        // hold "\x", two hex digits and the terminator.
        if (c < 0x20 || c >= 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

}  // namespace

void Report(const char* key, const std::string& value) {
  std::printf("%s=%s\n", key, Escaped(value).c_str());
  std::fflush(stdout);
}

void Report(const char* key, unsigned long value) {
  Report(key, std::to_string(value));
}

int Fail(const std::string& what) {
  Report("error", what);
  return kHelperFailed;
}

bool ParseNumber(const std::string& text, DWORD* value) {
  // strtoul would skip blanks and take a sign: a number starts with a digit.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) {
    return false;
  }
  char* end = nullptr;
  errno = 0;
  // Base 0 also reads a leading 0 as octal, so "010" gives 8 and "08" is refused.
  const unsigned long number = std::strtoul(text.c_str(), &end, 0);
  if (*end != '\0' || errno == ERANGE) return false;
  *value = number;  // unsigned long is a DWORD's 32 bits on Windows
  return true;
}

void ReportMessageBox(HWND box, int number) {
  const MessageBoxReading reading = ReadMessageBox(box);
  DWORD processId = 0;
  GetWindowThreadProcessId(box, &processId);
  Report("box", static_cast<unsigned long>(number));
  Report("pid", processId);
  Report("caption", reading.caption);
  Report("text", reading.text);
  Report("buttons", ButtonNames(reading.buttons));
  Report("icon", reading.icon);
  char style[16];
  // The style is printed signed, so a style that matches nothing reads "-1".
  std::snprintf(style, sizeof style, "%ld", MessageBoxStyleOf(reading));
  Report("style", style);
}
