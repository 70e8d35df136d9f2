/*
 * Splits the program name off a process command line by the start-up's rule.
 */
#include "framework/command_line.h"

bool IsBlank(char c) {
  // Unsigned, so bytes above 127 never count as blanks.
  const unsigned char code = static_cast<unsigned char>(c);
  return code >= 1 && code <= 32;
}

const char* SkipProgramName(const char* commandLine) {
  if (!commandLine) return "";
  const char* at = commandLine;
  if (*at == '"') {
    ++at;
    while (*at != '\0' && *at != '"') ++at;
    if (*at == '"') ++at;
  } else {
    while (static_cast<unsigned char>(*at) > 32) ++at;
  }
  while (IsBlank(*at)) ++at;
  return at;
}
