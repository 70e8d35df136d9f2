// The bit pattern of a float: tests compare single-precision results
// exactly, and a failure then shows which bits differ.
#pragma once

#include <cstdint>
#include <cstring>

inline uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}
