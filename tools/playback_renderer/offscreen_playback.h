// The demo's playback drawn frame by frame with the demo's own frame code:
// off screen, a 1024 x 768 OpenGL rendering context bound to a window that is
// never shown, drawing into a framebuffer object of the demo's size, so that
// frame k can be read back exactly as the demo draws it, whatever the screen
// and however slow the machine; or on screen, for comparison (Target).
#pragma once

#include <windows.h>

#include "gl_popup_window.h"

#include <string>
#include <vector>

class OffscreenPlayback {
 public:
  static constexpr int Width = GlPopupWindow::Width;
  static constexpr int Height = GlPopupWindow::Height;
  static constexpr int BytesPerPixel = 4;  // BGRA, 8 bits each
  static constexpr size_t FrameBytes =
      static_cast<size_t>(Width) * Height * BytesPerPixel;

  // Where the frames are drawn: off screen, into a framebuffer object of the
  // demo's size (the render), or on the screen, into the back buffer of a
  // borderless 1024 x 768 window at its corner that each frame is swapped to,
  // as the demo's full-screen window (the reference of the benchmark).
  enum class Target { Offscreen, Screen };

  explicit OffscreenPlayback(Target target = Target::Offscreen);
  ~OffscreenPlayback();
  OffscreenPlayback(const OffscreenPlayback&) = delete;
  OffscreenPlayback& operator=(const OffscreenPlayback&) = delete;

  // Empty when the context and its framebuffer are ready; else the step
  // that failed.
  const std::string& FailureStep() const { return failureStep_; }

  // Runs the demo's scene set-up (fonts, loading screen, fixed state and
  // projection, the whole growth): afterwards the next frame is frame 0.
  void SetUp();

  // Draws the next frame with the demo's own frame code and reads it back
  // into `frame` as top-down rows of BGRA pixels (FrameBytes bytes): BGRA
  // is the framebuffer's own byte order; its rows come bottom-up and are
  // turned over.
  void RenderNextFrame(std::vector<unsigned char>& frame);

  // Passes over the next `count` frames without drawing them.
  void SkipFrames(long count);

  // Draws the next frame and swaps it to the window, reading nothing back:
  // what the demo's loop does for a frame (Target::Screen only).
  void RenderAndSwapNextFrame();

  // Frees what the scene set-up allocated.
  void Release();

 private:
  bool Create();
  bool Fail(const char* step) {
    failureStep_ = step;
    return false;
  }

  Target target_;
  std::string failureStep_;
  GlPopupWindow surface_;
  unsigned int framebuffer_ = 0;
  unsigned int colourBuffer_ = 0;
  unsigned int depthBuffer_ = 0;
  bool setUp_ = false;
  std::vector<unsigned char> bottomUp_;
};
