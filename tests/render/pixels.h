// Reading the test window back as RGBA pixels, bottom row first (OpenGL's
// order), and finding what was drawn on black.
#pragma once

#include <windows.h>
#include <GL/gl.h>

#include <cstddef>
#include <vector>

struct Pixels {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;  // 4 bytes a pixel, row 0 at the bottom

  const unsigned char* at(int x, int y) const {
    return &rgba[(static_cast<size_t>(y) * width + x) * 4];
  }
  bool lit(int x, int y) const {
    const unsigned char* p = at(x, y);
    return p[0] != 0 || p[1] != 0 || p[2] != 0;
  }
};

// glReadPixels of a colour buffer of the current context.
Pixels ReadGlBuffer(GLenum buffer, int width, int height);

// What the window shows on screen, copied through GDI from its DC.
Pixels ReadWindowThroughGdi(HDC deviceContext, int width, int height);

// The pixels that are not black: how many, how many of them differ from the
// given colour, and their bounding box (empty: right < left).
struct Ink {
  int lit = 0;
  int otherColour = 0;
  int left = 0, right = -1, bottom = 0, top = -1;
};
Ink FindInk(const Pixels& pixels, unsigned char r, unsigned char g, unsigned char b);

// The lowest lit row within the given columns, or -1 when they are black.
int LowestInkRow(const Pixels& pixels, int firstColumn, int columnCount);
