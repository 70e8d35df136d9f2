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
#include "pixels.h"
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
std::map<int, Pixels> RenderOnScreen() {
  std::map<int, Pixels> frames;
  GlTestWindow window;
  if (!window.ready()) {
    ADD_FAILURE() << "test window: " << window.failureStep() << " failed";
    return frames;
  }
  SetUpScene();
  for (int k = 0; k <= LastComparedFrame; ++k) {
    RenderFrame();
    if (IsCompared(k)) frames[k] = ReadGlBuffer(GL_BACK, Width, Height);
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

// The window's pixels are RGBA with the bottom row first, the off-screen
// frame's BGRA with the top row first.
Difference Compare(const Pixels& window, const Frame& offscreen, int tolerance) {
  Difference difference;
  constexpr size_t Stride = OffscreenPlayback::BytesPerPixel;
  for (int y = 0; y < Height; ++y) {
    for (int x = 0; x < Width; ++x) {
      const unsigned char* shown = window.at(x, Height - 1 - y);
      const unsigned char* rendered =
          &offscreen[(static_cast<size_t>(y) * Width + x) * Stride];
      bool off = false;
      bool lit = false;
      for (int channel = 0; channel < 3; ++channel) {  // red, green, blue
        const int a = shown[channel];
        const int b = rendered[2 - channel];
        difference.largest = std::max(difference.largest, std::abs(a - b));
        off = off || std::abs(a - b) > tolerance;
        lit = lit || a != 0;
      }
      difference.pixels += off;
      difference.lit += lit;
    }
  }
  return difference;
}

TEST(OffscreenPlayback, EachFrameIsTheFrameTheDemoDraws) {
  const std::map<int, Frame> offscreen = RenderOffscreen();
  const std::map<int, Pixels> window = RenderOnScreen();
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
