// The demo's one window: class, optional full-screen mode, device and OpenGL
// rendering contexts, and the window procedure that records input.
#pragma once

#include <windows.h>

// The demo's window class: other programs (the tests' helper) find the
// demo's window by it.
constexpr char DemoWindowClass[] = "c";
// The demo's frame: the window's client area, and the full-screen mode.
constexpr int DemoFrameWidth = 1024;
constexpr int DemoFrameHeight = 768;

// Every platform handle the demo holds, and the two flags the loop reads.
// Close clears what it gives back, so that it never gives anything back twice.
struct WindowContextRecord {
  HINSTANCE instance;      // the program's module, taken at open
  HWND window;             // the one top-level window
  HDC deviceContext;       // the window's own DC (class style CS_OWNDC)
  HGLRC renderingContext;  // current on the main thread while open
  bool fullscreen;         // the answer to the question until open; then:
                           // display mode changed and cursor hidden
  bool active;             // false while minimised: the loop does not draw
  bool classRegistered;    // the class DemoWindowClass is ours to unregister
};
extern WindowContextRecord WindowContext;

// Key-down state by virtual-key code, kept by the window procedure; the loop
// reads the entry of VK_ESCAPE (27) only.
extern bool KeyStates[256];

// Registers the class, switches the display when fullscreen (asking what to
// do if the mode is refused), creates the window and its current OpenGL
// context, and sets the viewport to width x height. False: no window exists.
bool OpenDemoWindow(const char* title, int width, int height, int bits,
                    bool fullscreen);

// The demo's pixel format: double-buffered RGBA of `bits` colour bits with a
// 16-bit depth buffer; every member not set here stays zero.
PIXELFORMATDESCRIPTOR DemoPixelFormat(int bits);

// Undoes whatever OpenDemoWindow did, each step only if open did it and no
// close has undone it yet: after a partial open, and a second time, it
// touches nothing that is not the demo's.
void CloseDemoWindow();

LRESULT CALLBACK DemoWindowProc(HWND window, UINT message, WPARAM wParam,
                                LPARAM lParam);
