/*
 * Draws the demo's frames with its own frame code in an OpenGL context that targets either a
 * framebuffer object off screen or a visible pop-up's back buffer. The constructor runs Create,
 * which registers a hidden window class once, makes a Width x Height pop-up, gives its device
 * context the demo's pixel format and makes a rendering context current. Off screen, Create then
 * loads the framebuffer-object entry points and attaches colour and depth renderbuffers. Create
 * stops at the first failing step and returns Fail with that step's name. The destructor undoes
 * the scene set-up, then the GL objects, the context, the device context and the window, in that
 * order.
 */
#include "offscreen_playback.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "frame_renderer.h"
#include "scene.h"

namespace {

// Its window procedure is DefWindowProcA, so the window handles no messages of its own.
const char HiddenWindowClassName[] = "offscreen-playback";

// The demo's own pixel format, so that the context offers what the demo's
// drawing relies on (RGBA, a 16-bit depth buffer).
PIXELFORMATDESCRIPTOR PlaybackPixelFormat() {
  PIXELFORMATDESCRIPTOR format = {};
  format.nSize = sizeof format;
  format.nVersion = 1;
  format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  format.iPixelType = PFD_TYPE_RGBA;
  format.cColorBits = 32;
  format.cDepthBits = 16;
  format.iLayerType = PFD_MAIN_PLANE;
  return format;
}

// Framebuffer objects are an extension of OpenGL 1.1's era: their entry
// points come from the driver at run time.
struct FramebufferCalls {
  PFNGLGENFRAMEBUFFERSEXTPROC genFramebuffers = nullptr;
  PFNGLBINDFRAMEBUFFEREXTPROC bindFramebuffer = nullptr;
  PFNGLDELETEFRAMEBUFFERSEXTPROC deleteFramebuffers = nullptr;
  PFNGLGENRENDERBUFFERSEXTPROC genRenderbuffers = nullptr;
  PFNGLBINDRENDERBUFFEREXTPROC bindRenderbuffer = nullptr;
  PFNGLRENDERBUFFERSTORAGEEXTPROC renderbufferStorage = nullptr;
  PFNGLDELETERENDERBUFFERSEXTPROC deleteRenderbuffers = nullptr;
  PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC framebufferRenderbuffer = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC checkFramebufferStatus = nullptr;
};
// One table for the whole process, filled only on the off-screen path; the destructor reaches it
// only when framebuffer_ or a renderbuffer is non-zero.
FramebufferCalls Framebuffer;

template <typename Function>
bool LoadCall(const char* name, Function* call) {
  // Null when the driver lacks the name; *call is then left unchanged and false is returned.
  const PROC address = wglGetProcAddress(name);
  if (address == nullptr) return false;
  // Same size, both code addresses; a copy avoids casting between unrelated
  // function types.
  static_assert(sizeof address == sizeof *call, "function pointers");
  std::memcpy(call, &address, sizeof *call);
  return true;
}

bool LoadFramebufferCalls() {
  // The chain stops at the first missing entry point, so one absent call makes Create fail with
  // the extension's name, though the pointers loaded before it stay filled.
  return LoadCall("glGenFramebuffersEXT", &Framebuffer.genFramebuffers) &&
         LoadCall("glBindFramebufferEXT", &Framebuffer.bindFramebuffer) &&
         LoadCall("glDeleteFramebuffersEXT", &Framebuffer.deleteFramebuffers) &&
         LoadCall("glGenRenderbuffersEXT", &Framebuffer.genRenderbuffers) &&
         LoadCall("glBindRenderbufferEXT", &Framebuffer.bindRenderbuffer) &&
         LoadCall("glRenderbufferStorageEXT",
                  &Framebuffer.renderbufferStorage) &&
         LoadCall("glDeleteRenderbuffersEXT",
                  &Framebuffer.deleteRenderbuffers) &&
         LoadCall("glFramebufferRenderbufferEXT",
                  &Framebuffer.framebufferRenderbuffer) &&
         LoadCall("glCheckFramebufferStatusEXT",
                  &Framebuffer.checkFramebufferStatus);
}

bool RegisterHiddenClass() {
  // The function-local static runs the lambda once per process, so a second instance reuses the
  // class instead of failing on a duplicate registration; a failed first registration stays failed
  // for every later instance.
  static const bool registered = [] {
    WNDCLASSA windowClass = {};
    // CS_OWNDC gives the window a private device context, so the pixel format set on it and the
    // context bound to it last as long as the window.
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = HiddenWindowClassName;
    return RegisterClassA(&windowClass) != 0;
  }();
  return registered;
}

}  // namespace

OffscreenPlayback::OffscreenPlayback(Target target)
    : target_(target), bottomUp_(FrameBytes) {
  // Create's result is discarded here; its outcome is only what Fail keeps.
  Create();
}

bool OffscreenPlayback::Create() {
  if (!RegisterHiddenClass()) return Fail("RegisterClassA");
  // Off screen the window is never shown: it only lends its device context
  // to the rendering context and to the fonts; the pixels go to the
  // framebuffer object below.
  window_ = CreateWindowExA(0, HiddenWindowClassName, "offscreen playback",
                            WS_POPUP, 0, 0, Width, Height, nullptr, nullptr,
                            GetModuleHandleA(nullptr), nullptr);
  if (window_ == nullptr) return Fail("CreateWindowExA");
  // Only the on-screen target shows the pop-up, and without activating it.
  if (target_ == Target::Screen) ShowWindow(window_, SW_SHOWNOACTIVATE);
  deviceContext_ = GetDC(window_);
  const PIXELFORMATDESCRIPTOR format = PlaybackPixelFormat();
  // ChoosePixelFormat returns 0 when nothing fits; otherwise its closest match is set.
  const int formatIndex = ChoosePixelFormat(deviceContext_, &format);
  if (formatIndex == 0 || !SetPixelFormat(deviceContext_, formatIndex, &format))
    return Fail("ChoosePixelFormat/SetPixelFormat");
  renderingContext_ = wglCreateContext(deviceContext_);
  if (renderingContext_ == nullptr) return Fail("wglCreateContext");
  // Everything after this needs the context current on this thread: the viewport,
  // wglGetProcAddress in LoadFramebufferCalls, and each framebuffer call.
  if (!wglMakeCurrent(deviceContext_, renderingContext_))
    return Fail("wglMakeCurrent");
  glPixelStorei(GL_PACK_ALIGNMENT, 1);  // rows of 3,072 bytes, no padding
  glViewport(0, 0, Width, Height);      // as the demo's window sets it
  // On screen, frames go to the window's own back buffer, so no extension is loaded.
  if (target_ == Target::Screen) return true;
  if (!LoadFramebufferCalls()) return Fail("GL_EXT_framebuffer_object");

  // Colour as the demo's 32-bit screen holds it, depth as its 16-bit buffer.
  Framebuffer.genFramebuffers(1, &framebuffer_);
  // The object stays bound from here on, so later RenderFrame calls draw into it rather than into
  // the hidden window.
  Framebuffer.bindFramebuffer(GL_FRAMEBUFFER_EXT, framebuffer_);
  Framebuffer.genRenderbuffers(1, &colourBuffer_);
  Framebuffer.bindRenderbuffer(GL_RENDERBUFFER_EXT, colourBuffer_);
  Framebuffer.renderbufferStorage(GL_RENDERBUFFER_EXT, GL_RGBA8, Width,
                                  Height);
  Framebuffer.framebufferRenderbuffer(GL_FRAMEBUFFER_EXT,
                                      GL_COLOR_ATTACHMENT0_EXT,
                                      GL_RENDERBUFFER_EXT, colourBuffer_);
  Framebuffer.genRenderbuffers(1, &depthBuffer_);
  Framebuffer.bindRenderbuffer(GL_RENDERBUFFER_EXT, depthBuffer_);
  Framebuffer.renderbufferStorage(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT16,
                                  Width, Height);
  Framebuffer.framebufferRenderbuffer(GL_FRAMEBUFFER_EXT,
                                      GL_DEPTH_ATTACHMENT_EXT,
                                      GL_RENDERBUFFER_EXT, depthBuffer_);
  // If the framebuffer is incomplete, Create fails here; the objects already generated are still
  // deleted by the destructor.
  if (Framebuffer.checkFramebufferStatus(GL_FRAMEBUFFER_EXT) !=
      GL_FRAMEBUFFER_COMPLETE_EXT)
    return Fail("glCheckFramebufferStatusEXT");
  glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
  return true;
}

OffscreenPlayback::~OffscreenPlayback() {
  // Scene resources go first, while the context still exists.
  Release();
  if (renderingContext_ != nullptr) {
    if (framebuffer_ != 0) {
      Framebuffer.bindFramebuffer(GL_FRAMEBUFFER_EXT, 0);
      Framebuffer.deleteFramebuffers(1, &framebuffer_);
    }
    if (colourBuffer_ != 0) Framebuffer.deleteRenderbuffers(1, &colourBuffer_);
    if (depthBuffer_ != 0) Framebuffer.deleteRenderbuffers(1, &depthBuffer_);
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(renderingContext_);
  }
  // The device context goes back before its window is destroyed.
  if (deviceContext_ != nullptr) ReleaseDC(window_, deviceContext_);
  if (window_ != nullptr) DestroyWindow(window_);
}

void OffscreenPlayback::SetUp() {
  SetUpScene();
  setUp_ = true;
}

void OffscreenPlayback::RenderNextFrame(std::vector<unsigned char>& frame) {
  RenderFrame();
  // Row 0 of bottomUp_ is the bottom row of the picture.
  glReadPixels(0, 0, Width, Height, GL_BGRA_EXT, GL_UNSIGNED_BYTE,
               bottomUp_.data());
  // OpenGL counts rows from the bottom; video frames from the top.
  frame.resize(FrameBytes);
  const size_t rowBytes = static_cast<size_t>(Width) * BytesPerPixel;
  // If Height were 4, output rows 0, 1, 2, 3 would take source rows 3, 2, 1, 0.
  for (int row = 0; row < Height; ++row) {
    std::memcpy(frame.data() + static_cast<size_t>(row) * rowBytes,
                bottomUp_.data() + static_cast<size_t>(Height - 1 - row) * rowBytes,
                rowBytes);
  }
}

void OffscreenPlayback::RenderAndSwapNextFrame() {
  RenderFrame();
  // This shows the frame just drawn into the back buffer, as the demo's loop does for each frame.
  SwapBuffers(deviceContext_);
}

void OffscreenPlayback::Release() {
  // A second call, or the destructor's call after an explicit Release, does nothing, and
  // ReleaseScene is skipped when SetUp never ran.
  if (!setUp_) return;
  ReleaseScene();
  setUp_ = false;
}
