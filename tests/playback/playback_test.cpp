// The off-screen render against the demo's full-screen view: frame k of the
// video must be the k-th frame the demo draws. Both run the demo's own set-up
// and frame code in this process, one after the other.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

#include "gl_test_window.h"
#include "frame_renderer.h"
#include "offscreen_playback.h"
#include "scene.h"

namespace {

using Frame = std::vector<unsigned char>;  // top-down BGRA, 1024 x 768

constexpr int Width = OffscreenPlayback::Width;
constexpr int Height = OffscreenPlayback::Height;

// Black, the first particles, the reveal under way with the camera turned
// and swayed, and late in the reveal.
const std::vector<int> ComparedFrames = {0, 1, 2, 150, 420};
const int LastComparedFrame = ComparedFrames.back();

bool IsCompared(int frame) {
  return std::find(ComparedFrames.begin(), ComparedFrames.end(), frame) !=
         ComparedFrames.end();
}

std::map<int, Frame> RenderOffscreen() {
  std::map<int, Frame> frames;
  OffscreenPlayback playback;
  EXPECT_EQ(playback.FailureStep(), "");
  if (!playback.FailureStep().empty()) return frames;
  playback.SetUp();
  Frame frame;
  for (int k = 0; k <= LastComparedFrame; ++k) {
    playback.RenderNextFrame(frame);
    if (IsCompared(k)) frames[k] = frame;
  }
  playback.Release();
  return frames;
}

// The demo's full-screen view: a borderless 1024 x 768 pop-up at the
// screen's corner with the demo's pixel format, its set-up and its frames as
// the loop draws them, each read from the back buffer before the swap.
std::map<int, Frame> RenderOnScreen() {
  std::map<int, Frame> frames;
  GlTestWindow window;
  if (!window.ready()) {
    ADD_FAILURE() << "test window: " << window.failureStep() << " failed";
    return frames;
  }
  SetUpScene();
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  Frame bottomUp(OffscreenPlayback::FrameBytes);
  const size_t rowBytes =
      static_cast<size_t>(Width) * OffscreenPlayback::BytesPerPixel;
  for (int k = 0; k <= LastComparedFrame; ++k) {
    RenderFrame();
    if (IsCompared(k)) {
      glReadPixels(0, 0, Width, Height, GL_BGRA_EXT, GL_UNSIGNED_BYTE,
                   bottomUp.data());
      Frame& frame = frames[k];
      frame.resize(bottomUp.size());
      for (int row = 0; row < Height; ++row) {
        std::copy_n(bottomUp.begin() + static_cast<long>((Height - 1 - row) * rowBytes),
                    rowBytes, frame.begin() + static_cast<long>(row * rowBytes));
      }
    }
    SwapBuffers(window.deviceContext());
  }
  ReleaseScene();
  return frames;
}

struct Difference {
  int pixels = 0;   // pixels with a channel off by more than the tolerance
  int largest = 0;  // the largest difference of one channel
  int lit = 0;      // pixels of the window's frame that are not black
};

Difference Compare(const Frame& window, const Frame& offscreen, int tolerance) {
  Difference difference;
  constexpr size_t Stride = OffscreenPlayback::BytesPerPixel;
  for (size_t pixel = 0; pixel < window.size() / Stride; ++pixel) {
    bool off = false;
    bool lit = false;
    for (size_t channel = 0; channel < 3; ++channel) {  // blue, green, red
      const int a = window[pixel * Stride + channel];
      const int b = offscreen[pixel * Stride + channel];
      difference.largest = std::max(difference.largest, std::abs(a - b));
      off = off || std::abs(a - b) > tolerance;
      lit = lit || a != 0;
    }
    difference.pixels += off;
    difference.lit += lit;
  }
  return difference;
}

TEST(OffscreenPlayback, EachFrameIsTheFrameTheDemoDraws) {
  const std::map<int, Frame> offscreen = RenderOffscreen();
  const std::map<int, Frame> window = RenderOnScreen();
  ASSERT_EQ(offscreen.size(), ComparedFrames.size());
  ASSERT_EQ(window.size(), ComparedFrames.size());
  for (int k : ComparedFrames) {
    SCOPED_TRACE(testing::Message() << "frame " << k);
    const Difference difference = Compare(window.at(k), offscreen.at(k), 2);
    EXPECT_EQ(difference.pixels, 0)
        << "pixels off by more than 2 (largest difference "
        << difference.largest << ", " << difference.lit << " lit)";
    if (k == 0) {
      EXPECT_EQ(difference.lit, 0) << "frame 0 reveals nothing";
    } else if (k > 1) {
      EXPECT_GT(difference.lit, 0);
    }
  }
}

}  // namespace
