#include "output_path.h"

std::string OutputPathFromCommandLine(const char* commandLineText) {
  std::string path = commandLineText ? commandLineText : "";
  const size_t length = path.size();
  if (length >= 2 && path.front() == '"' && path.back() == '"' &&
      path.find('"', 1) == length - 1) {
    return path.substr(1, length - 2);
  }
  return path;
}
