// The demo's window: class registration, the optional full-screen display
// mode, the window with its device and OpenGL rendering contexts, and the
// window procedure that records keys and the minimised state.
#include "demo_window.h"

#include <GL/gl.h>

WindowContextRecord WindowContext = {nullptr, nullptr, nullptr, nullptr,
                                     true, true, false};
bool KeyStates[256];

namespace {

// The records handed to the system carry their own sizes.
static_assert(sizeof(DEVMODEA) == 156, "DEVMODEA as the display expects it");
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "PIXELFORMATDESCRIPTOR");

// Texts and styles of the two boxes shown when the full-screen mode is
// refused.
const char kRefusalCaption[] = "BAD!!";
const char kRefusedModeText[] =
    "The requested fullscreen mode is not supported by your hardware.\n\n"
    "Run in windowed mode?";
const char kGiveUpText[] = "The demo hates you too.\n\nFace.";
constexpr UINT kRefusedModeStyle = MB_YESNO | MB_ICONEXCLAMATION;
constexpr UINT kGiveUpStyle = MB_OK | MB_ICONERROR;

bool RegisterDemoClass() {
  WNDCLASSA windowClass = {};
  // Own DC: the rendering context stays bound to one device context.
  windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_OWNDC;
  windowClass.lpfnWndProc = DemoWindowProc;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = WindowContext.instance;
  windowClass.hIcon = LoadIconA(nullptr, IDI_WINLOGO);
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = nullptr;  // OpenGL paints every pixel
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = DemoWindowClass;
  return RegisterClassA(&windowClass) != 0;
}

// Switches the display to width x height at bits per pixel, as a temporary
// full-screen mode that the system drops again when the program ends.
bool ChangeToFullscreenMode(int width, int height, int bits) {
  DEVMODEA mode = {};
  mode.dmSize = sizeof mode;
  mode.dmPelsWidth = static_cast<DWORD>(width);
  mode.dmPelsHeight = static_cast<DWORD>(height);
  mode.dmBitsPerPel = static_cast<DWORD>(bits);
  mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
  return ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) ==
         DISP_CHANGE_SUCCESSFUL;
}

// Binds an OpenGL rendering context to the window and makes it current. The
// results are not checked: a failure here only leaves the drawing invisible.
void CreateRenderingContext(int bits) {
  const PIXELFORMATDESCRIPTOR format = DemoPixelFormat(bits);
  WindowContext.deviceContext = GetDC(WindowContext.window);
  const int formatIndex = ChoosePixelFormat(WindowContext.deviceContext,
                                            &format);
  SetPixelFormat(WindowContext.deviceContext, formatIndex, &format);
  WindowContext.renderingContext = wglCreateContext(WindowContext.deviceContext);
  wglMakeCurrent(WindowContext.deviceContext, WindowContext.renderingContext);
}

}  // namespace

PIXELFORMATDESCRIPTOR DemoPixelFormat(int bits) {
  PIXELFORMATDESCRIPTOR format = {};
  format.nSize = sizeof format;
  format.nVersion = 1;
  format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  format.iPixelType = PFD_TYPE_RGBA;
  format.cColorBits = static_cast<BYTE>(bits);
  format.cDepthBits = 16;
  format.iLayerType = PFD_MAIN_PLANE;
  return format;
}

bool OpenDemoWindow(const char* title, int width, int height, int bits,
                    bool fullscreen) {
  WindowContext.fullscreen = fullscreen;
  RECT frame = {0, 0, width, height};  // the client area, grown below
  WindowContext.instance = GetModuleHandleA(nullptr);

  if (!RegisterDemoClass()) {
    WindowContext.fullscreen = false;  // the display was not touched
    return false;
  }
  WindowContext.classRegistered = true;

  if (WindowContext.fullscreen &&
      !ChangeToFullscreenMode(width, height, bits)) {
    // Whatever the answer, the display keeps its mode.
    WindowContext.fullscreen = false;
    if (MessageBoxA(nullptr, kRefusedModeText, kRefusalCaption,
                    kRefusedModeStyle) != IDYES) {
      // The class stays registered: the program ends right after this.
      MessageBoxA(nullptr, kGiveUpText, kRefusalCaption, kGiveUpStyle);
      return false;
    }
  }

  DWORD extendedStyle;
  DWORD style;
  if (WindowContext.fullscreen) {
    extendedStyle = WS_EX_APPWINDOW;
    style = WS_POPUP;
    ShowCursor(FALSE);
  } else {
    // No caption, frame or boxes of its own: the system adds a title bar
    // and a thin border, and the window cannot be sized, minimised from a
    // box, or closed from a box.
    extendedStyle = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;
    style = WS_OVERLAPPED;
  }
  AdjustWindowRectEx(&frame, style, FALSE, extendedStyle);

  WindowContext.window = CreateWindowExA(
      extendedStyle, DemoWindowClass, title,
      style | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
      frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
      WindowContext.instance, nullptr);
  if (WindowContext.window == nullptr) {
    CloseDemoWindow();
    return false;
  }

  CreateRenderingContext(bits);

  ShowWindow(WindowContext.window, SW_SHOW);
  SetForegroundWindow(WindowContext.window);
  SetFocus(WindowContext.window);
  glViewport(0, 0, width, height);
  return true;
}

void CloseDemoWindow() {
  // Each step clears what it gave back: a second restore would undo a mode
  // that someone else set since, a second ShowCursor would leave the cursor
  // count one too high, and a second unregistration could hit a class of the
  // same name registered since.
  if (WindowContext.fullscreen) {
    ChangeDisplaySettingsA(nullptr, 0);  // back to the registry's mode
    ShowCursor(TRUE);
    WindowContext.fullscreen = false;
  }
  if (WindowContext.renderingContext != nullptr) {
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(WindowContext.renderingContext);
    WindowContext.renderingContext = nullptr;
  }
  if (WindowContext.deviceContext != nullptr) {
    ReleaseDC(WindowContext.window, WindowContext.deviceContext);
    WindowContext.deviceContext = nullptr;
  }
  if (WindowContext.window != nullptr) {
    DestroyWindow(WindowContext.window);
    WindowContext.window = nullptr;
  }
  if (WindowContext.classRegistered) {
    UnregisterClassA(DemoWindowClass, WindowContext.instance);
    WindowContext.classRegistered = false;
  }
}

LRESULT CALLBACK DemoWindowProc(HWND window, UINT message, WPARAM wParam,
                                LPARAM lParam) {
  switch (message) {
    case WM_ACTIVATE:
      // The high word is the minimised state; the low word (which kind of
      // activation) does not matter: the demo draws unless minimised.
      WindowContext.active = HIWORD(wParam) == 0;
      return 0;
    case WM_SYSCOMMAND:
      // Keep the screen saver and monitor power saving from starting.
      if (wParam == SC_SCREENSAVE || wParam == SC_MONITORPOWER) return 0;
      break;
    case WM_CLOSE:
      // The loop sees the quit message and closes the window after it.
      PostQuitMessage(0);
      return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
      // Only a message posted by another program can carry a larger code;
      // it is ignored rather than written past the table.
      if (wParam < sizeof KeyStates / sizeof KeyStates[0]) {
        KeyStates[wParam] = message == WM_KEYDOWN;
      }
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
