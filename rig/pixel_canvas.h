// A 32-bit top-down bitmap selected into a memory device context: GDI draws
// into it (or copies a window into it) and its pixels are read in place.
#pragma once

#include <windows.h>

#include <cstdint>

class PixelCanvas {
 public:
  PixelCanvas(int width, int height);
  ~PixelCanvas();
  PixelCanvas(const PixelCanvas&) = delete;
  PixelCanvas& operator=(const PixelCanvas&) = delete;

  // False when the memory DC or its bitmap could not be made.
  bool ready() const { return bits_ != nullptr; }
  HDC dc() const { return memory_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // The pixel at (x, y) from the top-left corner as 0x00RRGGBB, once GDI
  // has finished what it was drawing.
  uint32_t pixel(int x, int y) const {
    GdiFlush();
    return bits_[static_cast<size_t>(y) * width_ + x] & 0xFFFFFFu;
  }
  // All pixels, rows from the top, once GDI has finished. For reading a
  // whole canvas: pixel() flushes GDI at every call, this once.
  const uint32_t* FlushedBits() const {
    GdiFlush();
    return bits_;
  }
  void Fill(uint32_t colour);

 private:
  int width_;
  int height_;
  HDC memory_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  uint32_t* bits_ = nullptr;
};
