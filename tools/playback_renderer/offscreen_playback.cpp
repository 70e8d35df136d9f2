#include "offscreen_playback.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "frame_renderer.h"
#include "scene.h"

namespace {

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
FramebufferCalls Framebuffer;

template <typename Function>
bool LoadCall(const char* name, Function* call) {
  const PROC address = wglGetProcAddress(name);
  if (address == nullptr) return false;
  // Same size, both code addresses; a copy avoids casting between unrelated
  // function types.
  static_assert(sizeof address == sizeof *call, "function pointers");
  std::memcpy(call, &address, sizeof *call);
  return true;
}

bool LoadFramebufferCalls() {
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

}  // namespace

OffscreenPlayback::OffscreenPlayback(Target target)
    : target_(target),
      surface_(target == Target::Screen ? GlPopupWindow::Visibility::Shown
                                        : GlPopupWindow::Visibility::Hidden),
      bottomUp_(FrameBytes) {
  Create();
}

bool OffscreenPlayback::Create() {
  // Off screen the pop-up is never shown: it only lends its device context
  // to the rendering context and to the fonts; the pixels go to the
  // framebuffer object below.
  if (!surface_.ready()) return Fail(surface_.failureStep());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);  // rows of 4,096 bytes, no padding
  if (target_ == Target::Screen) return true;
  if (!LoadFramebufferCalls()) return Fail("GL_EXT_framebuffer_object");

  // Colour as the demo's 32-bit screen holds it, depth as its 16-bit buffer.
  Framebuffer.genFramebuffers(1, &framebuffer_);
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
  if (Framebuffer.checkFramebufferStatus(GL_FRAMEBUFFER_EXT) !=
      GL_FRAMEBUFFER_COMPLETE_EXT)
    return Fail("glCheckFramebufferStatusEXT");
  glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
  return true;
}

OffscreenPlayback::~OffscreenPlayback() {
  Release();
  // The context is still current: the pop-up releases it after this.
  if (framebuffer_ != 0) {
    Framebuffer.bindFramebuffer(GL_FRAMEBUFFER_EXT, 0);
    Framebuffer.deleteFramebuffers(1, &framebuffer_);
  }
  if (colourBuffer_ != 0) Framebuffer.deleteRenderbuffers(1, &colourBuffer_);
  if (depthBuffer_ != 0) Framebuffer.deleteRenderbuffers(1, &depthBuffer_);
}

void OffscreenPlayback::SetUp() {
  SetUpScene();
  setUp_ = true;
}

void OffscreenPlayback::RenderNextFrame(std::vector<unsigned char>& frame) {
  RenderFrame();
  glReadPixels(0, 0, Width, Height, GL_BGRA_EXT, GL_UNSIGNED_BYTE,
               bottomUp_.data());
  // OpenGL counts rows from the bottom; video frames from the top.
  frame.resize(FrameBytes);
  const size_t rowBytes = static_cast<size_t>(Width) * BytesPerPixel;
  for (int row = 0; row < Height; ++row) {
    std::memcpy(frame.data() + static_cast<size_t>(row) * rowBytes,
                bottomUp_.data() + static_cast<size_t>(Height - 1 - row) * rowBytes,
                rowBytes);
  }
}

void OffscreenPlayback::SkipFrames(long count) {
  for (long k = 0; k < count; ++k) AdvanceAnimationTime();
}

void OffscreenPlayback::RenderAndSwapNextFrame() {
  RenderFrame();
  SwapBuffers(surface_.deviceContext());
}

void OffscreenPlayback::Release() {
  if (!setUp_) return;
  ReleaseScene();
  setUp_ = false;
}
