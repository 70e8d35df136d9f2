// Entry of the demo: the full-screen question, the window, the scene set-up
// with its loading screen, the message loop that draws whenever it is idle,
// and the shutdown.
#include <windows.h>

#include "demo_window.h"
#include "frame_renderer.h"
#include "main_loop.h"
#include "scene.h"

namespace {

const char kTitle[] = "Diffusion-Limited Aggregation";
const char kFullscreenQuestion[] = "Would you like to run in fullscreen mode?";
constexpr int kBitsPerPixel = 32;

// One pass of the loop: handle one waiting message, or else draw a frame
// (active window, Escape up), quit (active window, Escape down) or do
// nothing (minimised). It never waits.
void RunOnePass(MSG& message) {
  if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      RequestQuit();
    } else {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  } else if (WindowContext.active) {
    if (KeyStates[VK_ESCAPE]) {
      RequestQuit();
    } else {
      RenderFrame();
      SwapBuffers(WindowContext.deviceContext);
    }
  }
}

}  // namespace

// The command line and the show command are ignored; the window is always
// shown the same way.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  if (MessageBoxA(nullptr, kFullscreenQuestion, kTitle,
                  MB_YESNO | MB_ICONQUESTION) == IDNO) {
    WindowContext.fullscreen = false;
  }
  if (!OpenDemoWindow(kTitle, DemoFrameWidth, DemoFrameHeight, kBitsPerPixel,
                      WindowContext.fullscreen)) {
    return 0;
  }

  SetUpScene();  // shows the loading message and grows the whole cluster

  MSG message = {};
  while (!ShouldQuit()) RunOnePass(message);

  CloseDemoWindow();
  ReleaseScene();
  return 0;
}
