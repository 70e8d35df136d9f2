/*
 * Reads the test window back into a bottom-row-first RGBA `Pixels` image, either with
 * `glReadPixels` or by copying the screen through a GDI canvas and flipping it. It then scans that
 * image for non-black pixels. `FindInk` counts those pixels and boxes them. `LowestInkRow` finds
 * the first lit row in a band of columns.
 */
#include "pixels.h"

#include <cstdint>

#include "pixel_canvas.h"

Pixels ReadGlBuffer(GLenum buffer, int width, int height) {
  Pixels pixels;
  pixels.width = width;
  pixels.height = height;
  pixels.rgba.resize(static_cast<size_t>(width) * height * 4);
  glReadBuffer(buffer);
  // Packs the rows tightly, so they match the `width * 4` stride that `at()` assumes.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.rgba.data());
  return pixels;
}

Pixels ReadWindowThroughGdi(HDC deviceContext, int width, int height) {
  Pixels pixels;
  pixels.width = width;
  pixels.height = height;
  pixels.rgba.resize(static_cast<size_t>(width) * height * 4);

  PixelCanvas canvas(width, height);
  if (!canvas.ready()) return pixels;  // all black: the caller's checks report it
  BitBlt(canvas.dc(), 0, 0, width, height, deviceContext, 0, 0, SRCCOPY);
  // The canvas counts rows from the top, OpenGL from the bottom.
  const uint32_t* bits = canvas.FlushedBits();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Only the low 24 bits are kept; red is bits 16 to 23. Row `y` comes from canvas row `height
      // - 1 - y`, so with a height of 768, `y = 0` reads canvas row 767.
      const uint32_t rgb =
          bits[static_cast<size_t>(height - 1 - y) * width + x] & 0xFFFFFFu;
      unsigned char* p = &pixels.rgba[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = static_cast<unsigned char>(rgb >> 16);
      p[1] = static_cast<unsigned char>(rgb >> 8);
      p[2] = static_cast<unsigned char>(rgb);
      p[3] = 255;
    }
  }
  return pixels;
}

Ink FindInk(const Pixels& pixels, unsigned char r, unsigned char g, unsigned char b) {
  Ink ink;
  // Starting `left` and `bottom` past the last pixel lets the first lit pixel replace them.
  ink.left = pixels.width;
  ink.bottom = pixels.height;
  for (int y = 0; y < pixels.height; ++y) {
    for (int x = 0; x < pixels.width; ++x) {
      if (!pixels.lit(x, y)) continue;
      const unsigned char* p = pixels.at(x, y);
      ++ink.lit;
      if (p[0] != r || p[1] != g || p[2] != b) ++ink.otherColour;
      if (x < ink.left) ink.left = x;
      if (x > ink.right) ink.right = x;
      if (y < ink.bottom) ink.bottom = y;
      if (y > ink.top) ink.top = y;
    }
  }
  // With nothing lit, `left` and `bottom` return to 0, leaving `right` (-1) below `left` as the
  // empty-box sign.
  if (ink.lit == 0) ink.left = 0, ink.bottom = 0;
  return ink;
}

int LowestInkRow(const Pixels& pixels, int firstColumn, int columnCount) {
  for (int y = 0; y < pixels.height; ++y)
    for (int x = firstColumn; x < firstColumn + columnCount && x < pixels.width; ++x)
      if (x >= 0 && pixels.lit(x, y)) return y;
  return -1;
}
