/*
 * Takes the output path from the command-line tail, removing one enclosing pair of quotes.
 */
#include "output_path.h"

#include "framework/command_line.h"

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
