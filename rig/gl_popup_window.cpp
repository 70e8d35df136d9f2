#include "gl_popup_window.h"

#include <GL/gl.h>

#include "demo_window.h"

namespace {

const char PopupClassName[] = "gl-popup-window";

// Registered once per process; the class outlives every pop-up.
bool RegisterPopupClass() {
  static const bool registered = [] {
    WNDCLASSA windowClass = {};
    windowClass.style = CS_OWNDC;  // the context stays bound to one DC
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.lpszClassName = PopupClassName;
    return RegisterClassA(&windowClass) != 0;
  }();
  return registered;
}

}  // namespace

GlPopupWindow::GlPopupWindow(Visibility visibility) {
  if (!RegisterPopupClass()) {
    failureStep_ = "RegisterClassA";
    return;
  }
  // A pop-up has no frame, so the client area is exactly Width x Height.
  // Shown without activation and without WS_EX_APPWINDOW, it is not handed
  // to a window manager: Wine then destroys it at once instead of waiting
  // (two seconds without a manager) for the manager to withdraw it.
  window_ = CreateWindowExA(0, PopupClassName, "OpenGL pop-up",
                            WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                            Width, Height, nullptr, nullptr,
                            GetModuleHandleA(nullptr), nullptr);
  if (window_ == nullptr) {
    failureStep_ = "CreateWindowExA";
    return;
  }
  if (visibility == Visibility::Shown) ShowWindow(window_, SW_SHOWNOACTIVATE);
  deviceContext_ = GetDC(window_);

  const PIXELFORMATDESCRIPTOR format = DemoPixelFormat(32);
  const int formatIndex = ChoosePixelFormat(deviceContext_, &format);
  if (formatIndex == 0 ||
      !SetPixelFormat(deviceContext_, formatIndex, &format)) {
    failureStep_ = "ChoosePixelFormat/SetPixelFormat";
    return;
  }
  renderingContext_ = wglCreateContext(deviceContext_);
  if (renderingContext_ == nullptr) {
    failureStep_ = "wglCreateContext";
    return;
  }
  if (!wglMakeCurrent(deviceContext_, renderingContext_)) {
    failureStep_ = "wglMakeCurrent";
    return;
  }
  glViewport(0, 0, Width, Height);
}

GlPopupWindow::~GlPopupWindow() {
  if (renderingContext_ != nullptr) {
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(renderingContext_);
  }
  if (deviceContext_ != nullptr) ReleaseDC(window_, deviceContext_);
  if (window_ != nullptr) DestroyWindow(window_);
}
