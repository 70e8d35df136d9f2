// The name Wine gives a Linux path: drive Z: is the Linux root, so
// "/tmp/a b" is "Z:\tmp\a b". For Windows programs under Wine that are
// handed paths of the build at compile time.
#pragma once

#include <string>

inline std::string WindowsPath(const std::string& linuxPath) {
  std::string path = "Z:" + linuxPath;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}
