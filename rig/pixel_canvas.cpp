/*
 * Builds a 32-bit top-down DIB section selected into its own memory DC, releases both in reverse
 * order on destruction, and lets Fill write every pixel directly.
 */
#include "pixel_canvas.h"

PixelCanvas::PixelCanvas(int width, int height)
    : width_(width), height_(height) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  memory_ = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  bitmap_ = CreateDIBSection(memory_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // On failure bits_ stays null, so ready() is false and the destructor skips restoring a
  // selection never made.
  if (memory_ == nullptr || bitmap_ == nullptr) return;
  previous_ = SelectObject(memory_, bitmap_);
  bits_ = static_cast<uint32_t*>(bits);
}

PixelCanvas::~PixelCanvas() {
  if (previous_ != nullptr) SelectObject(memory_, previous_);
  if (bitmap_ != nullptr) DeleteObject(bitmap_);
  if (memory_ != nullptr) DeleteDC(memory_);
}

void PixelCanvas::Fill(uint32_t colour) {
  // Flush first so GDI drawing still queued cannot land on top of the fill.
  GdiFlush();
  for (int i = 0; i < width_ * height_; ++i) bits_[i] = colour;
}
