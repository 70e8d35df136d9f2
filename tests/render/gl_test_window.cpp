#include "gl_test_window.h"

#include <GL/gl.h>

namespace {

const char TestWindowClassName[] = "render-test-window";

// Registered once per process; the class outlives every test window.
bool RegisterTestClass() {
  static const bool registered = [] {
    WNDCLASSA windowClass = {};
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.lpszClassName = TestWindowClassName;
    return RegisterClassA(&windowClass) != 0;
  }();
  return registered;
}

}  // namespace

GlTestWindow::GlTestWindow() {
  if (!RegisterTestClass()) {
    failureStep_ = "RegisterClassA";
    return;
  }
  // A pop-up has no frame, so the client area is exactly Width x Height.
  // Shown without activation and without WS_EX_APPWINDOW, it is not handed
  // to a window manager: Wine then destroys it at once instead of waiting
  // (two seconds without a manager) for the manager to withdraw it.
  window_ = CreateWindowExA(0, TestWindowClassName, "render test",
                            WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                            Width, Height, nullptr, nullptr,
                            GetModuleHandleA(nullptr), nullptr);
  if (window_ == nullptr) {
    failureStep_ = "CreateWindowExA";
    return;
  }
  ShowWindow(window_, SW_SHOWNOACTIVATE);
  deviceContext_ = GetDC(window_);

  PIXELFORMATDESCRIPTOR format = {};
  format.nSize = sizeof format;
  format.nVersion = 1;
  format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  format.iPixelType = PFD_TYPE_RGBA;
  format.cColorBits = 32;
  format.cDepthBits = 16;
  format.iLayerType = PFD_MAIN_PLANE;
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

GlTestWindow::~GlTestWindow() {
  if (renderingContext_ != nullptr) {
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(renderingContext_);
  }
  if (deviceContext_ != nullptr) ReleaseDC(window_, deviceContext_);
  if (window_ != nullptr) DestroyWindow(window_);
}
