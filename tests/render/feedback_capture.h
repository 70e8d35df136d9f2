// Runs drawing code in OpenGL feedback mode (GL_3D_COLOR) and sorts what
// came back: every point with its window position, colour and alpha, and
// the number of glyph bitmaps and polygons. Nothing is rasterised.
//
// Mesa applies fog per fragment, so the colours fed back are the vertex
// colours as sent, fog or not; alpha is never fogged in any case.
#pragma once

#include <GL/gl.h>

#include <cstddef>
#include <functional>
#include <vector>

struct FedBackPoint {
  GLfloat x, y, z;     // window coordinates
  GLfloat r, g, b, a;  // the vertex colour
};

struct FeedbackCapture {
  bool overflowed = false;  // the buffer was too small: the rest is unreliable
  std::vector<FedBackPoint> points;
  int bitmaps = 0;   // glBitmap calls that reached the raster position
  int polygons = 0;  // filled polygons
  int otherTokens = 0;
};

// Capacity is in points' worth of feedback values; the default holds two
// passes over 20,000 particles.
FeedbackCapture CaptureFeedback(const std::function<void()>& draw,
                                size_t pointCapacity = 40100);
