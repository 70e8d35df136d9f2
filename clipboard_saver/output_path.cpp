#include "output_path.h"

namespace {

// Blanks as the process start-up counts them after the program name: every
// code from 1 to 32.
bool IsBlank(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code >= 1 && code <= 32;
}

}  // namespace

std::string OutputPathFromCommandLine(const char* commandLineText) {
  const std::string text = commandLineText ? commandLineText : "";
  size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1])) --end;
  if (end >= 2 && text.front() == '"' && text[end - 1] == '"' &&
      text.find('"', 1) == end - 1) {
    return text.substr(1, end - 2);
  }
  return text;
}
