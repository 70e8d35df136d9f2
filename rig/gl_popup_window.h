// A borderless 1024 x 768 pop-up at the screen's top-left corner with the
// demo's pixel format and a current OpenGL rendering context, the viewport
// over all of it: the frame the demo's full-screen window gives its drawing.
// Shown, it is what the rendering tests draw into and read back; hidden, it
// only lends its device context to a context that draws off screen. The
// scene draws on the device context of the current rendering context, so it
// draws here without any of the demo's window records.
#pragma once

#include <windows.h>

#include "demo_window.h"

class GlPopupWindow {
 public:
  static constexpr int Width = DemoFrameWidth;
  static constexpr int Height = DemoFrameHeight;

  enum class Visibility { Shown, Hidden };

  explicit GlPopupWindow(Visibility visibility);
  ~GlPopupWindow();
  GlPopupWindow(const GlPopupWindow&) = delete;
  GlPopupWindow& operator=(const GlPopupWindow&) = delete;

  // False when any step of the set-up failed; failureStep() names it.
  bool ready() const { return failureStep_ == nullptr; }
  const char* failureStep() const { return failureStep_; }

  HDC deviceContext() const { return deviceContext_; }

 private:
  HWND window_ = nullptr;
  HDC deviceContext_ = nullptr;
  HGLRC renderingContext_ = nullptr;
  const char* failureStep_ = nullptr;
};
