// A real window with a current OpenGL context for the rendering tests: a
// 1024 x 768 borderless pop-up at the screen's top-left corner with a
// double-buffered RGBA pixel format (32 colour bits, 16 depth bits) and the
// viewport over the whole client area, as the demo's own window leaves them.
// The scene draws on the device context of the current rendering context,
// so it draws here without any of the demo's window records.
#pragma once

#include <windows.h>

class GlTestWindow {
 public:
  static constexpr int Width = 1024;
  static constexpr int Height = 768;

  GlTestWindow();
  ~GlTestWindow();
  GlTestWindow(const GlTestWindow&) = delete;
  GlTestWindow& operator=(const GlTestWindow&) = delete;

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
