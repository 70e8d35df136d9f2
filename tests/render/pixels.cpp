#include "pixels.h"

Pixels ReadGlBuffer(GLenum buffer, int width, int height) {
  Pixels pixels;
  pixels.width = width;
  pixels.height = height;
  pixels.rgba.resize(static_cast<size_t>(width) * height * 4);
  glReadBuffer(buffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.rgba.data());
  return pixels;
}

Pixels ReadWindowThroughGdi(HDC deviceContext, int width, int height) {
  Pixels pixels;
  pixels.width = width;
  pixels.height = height;
  pixels.rgba.resize(static_cast<size_t>(width) * height * 4);

  // A positive height makes a bottom-up DIB: row 0 is the bottom row.
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC memory = CreateCompatibleDC(deviceContext);
  HBITMAP section = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (memory == nullptr || section == nullptr || bits == nullptr) {
    if (section != nullptr) DeleteObject(section);
    if (memory != nullptr) DeleteDC(memory);
    return pixels;  // all black: the caller's checks report it
  }
  HGDIOBJ previous = SelectObject(memory, section);
  BitBlt(memory, 0, 0, width, height, deviceContext, 0, 0, SRCCOPY);
  GdiFlush();
  const unsigned char* bgra = static_cast<const unsigned char*>(bits);
  for (size_t i = 0; i < pixels.rgba.size(); i += 4) {
    pixels.rgba[i + 0] = bgra[i + 2];
    pixels.rgba[i + 1] = bgra[i + 1];
    pixels.rgba[i + 2] = bgra[i + 0];
    pixels.rgba[i + 3] = 255;
  }
  SelectObject(memory, previous);
  DeleteObject(section);
  DeleteDC(memory);
  return pixels;
}

Ink FindInk(const Pixels& pixels, unsigned char r, unsigned char g, unsigned char b) {
  Ink ink;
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
  if (ink.lit == 0) ink.left = 0, ink.bottom = 0;
  return ink;
}

int LowestInkRow(const Pixels& pixels, int firstColumn, int columnCount) {
  for (int y = 0; y < pixels.height; ++y)
    for (int x = firstColumn; x < firstColumn + columnCount && x < pixels.width; ++x)
      if (x >= 0 && pixels.lit(x, y)) return y;
  return -1;
}
