// The rendering tests' window: the demo's full-screen frame as a shown
// pop-up with a current OpenGL context (see gl_popup_window.h).
#pragma once

#include "gl_popup_window.h"

class GlTestWindow : public GlPopupWindow {
 public:
  GlTestWindow() : GlPopupWindow(Visibility::Shown) {}
};
