/*
 * Runs the given drawing code with OpenGL in feedback mode, into a buffer sized for pointCapacity
 * points, then walks the values it returns token by token. Each point is kept, and bitmaps,
 * polygons and other tokens are counted. A negative value count or an unrecognised token marks the
 * capture overflowed.
 */
#include "feedback_capture.h"

namespace {

constexpr size_t ValuesPerVertex = 7;  // x, y, z, r, g, b, a for GL_3D_COLOR

}  // namespace

FeedbackCapture CaptureFeedback(const std::function<void()>& draw,
                                size_t pointCapacity) {
  // One token value plus one vertex per point.
  std::vector<GLfloat> buffer(pointCapacity * (1 + ValuesPerVertex));
  glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR,
                   buffer.data());
  glRenderMode(GL_FEEDBACK);
  draw();
  // Leaving feedback mode returns how many values were written, or a negative number if the buffer
  // filled up.
  const GLint count = glRenderMode(GL_RENDER);

  FeedbackCapture capture;
  if (count < 0) {
    capture.overflowed = true;
    return capture;
  }
  const size_t end = static_cast<size_t>(count);
  size_t at = 0;
  auto vertex = [&](size_t index) {
    const GLfloat* v = &buffer[index];
    return FedBackPoint{v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
  };
  while (at < end) {
    // Tokens come back as floats; each case skips exactly its own vertices, so the next value read
    // is again a token.
    const GLint token = static_cast<GLint>(buffer[at++]);
    switch (token) {
      case GL_POINT_TOKEN:
        capture.points.push_back(vertex(at));
        at += ValuesPerVertex;
        break;
      case GL_BITMAP_TOKEN:
        ++capture.bitmaps;
        at += ValuesPerVertex;
        break;
      case GL_POLYGON_TOKEN: {
        // A polygon token is followed by its corner count, so a triangle uses 1 + 3 × 7 = 22
        // values after the token.
        const size_t corners = static_cast<size_t>(buffer[at++]);
        ++capture.polygons;
        at += corners * ValuesPerVertex;
        break;
      }
      case GL_LINE_TOKEN:
      case GL_LINE_RESET_TOKEN:
        ++capture.otherTokens;
        // A line carries two vertices.
        at += 2 * ValuesPerVertex;
        break;
      case GL_DRAW_PIXEL_TOKEN:
      case GL_COPY_PIXEL_TOKEN:
        ++capture.otherTokens;
        at += ValuesPerVertex;
        break;
      case GL_PASS_THROUGH_TOKEN:
        ++capture.otherTokens;
        at += 1;
        break;
      default:  // not a token: the stream cannot be followed further
        capture.overflowed = true;
        return capture;
    }
  }
  return capture;
}
