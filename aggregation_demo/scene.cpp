// The scene's set-up between opening the window and the first frame, and
// its release at the end. It draws on whatever device context the current
// rendering context is bound to (the demo's window in the program), so it
// needs no window of its own.
#include "scene.h"

#include <windows.h>
#include <GL/gl.h>
#include <GL/glu.h>

#include "demo_window.h"
#include "frame_renderer.h"
#include "simulation.h"
#include "text.h"

namespace {

const char* const FontFaceName = "Georgia";

// Drawn while both matrices are still the identity, so the position is in
// normalised device coordinates: about pixel (724, 35) from the lower left
// of the 1024 x 768 viewport.
const char* const LoadingMessage = "I am loading.";
constexpr float LoadingMessageX = 0.415f;
constexpr float LoadingMessageY = -0.91f;

constexpr GLdouble FieldOfViewDegrees = 45.0;
// The aspect is formed in single precision, as the window's size ratio.
constexpr GLfloat AspectRatio =
    static_cast<GLfloat>(DemoFrameWidth) / static_cast<GLfloat>(DemoFrameHeight);
constexpr GLdouble NearPlane = 1.0;
constexpr GLdouble FarPlane = 1000.0;

constexpr GLfloat FogDensity = 0.5f;

}  // namespace

void SetUpScene() {
  HDC const deviceContext = wglGetCurrentDC();
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  BuildFonts(deviceContext, FontFaceName);

  // The loading screen. The colour is set before the raster position, which
  // takes the glyphs' colour from it.
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  PrintBitmapText(LoadingMessageX, LoadingMessageY, LoadingMessage);
  glFlush();
  SwapBuffers(deviceContext);

  // State that no frame changes.
  glShadeModel(GL_SMOOTH);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glEnable(GL_POINT_SMOOTH);
  glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
  glEnable(GL_LINE_SMOOTH);
  glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
  // Fog is configured here but enabled, with its range, only while a frame
  // draws its particles.
  const GLfloat fogColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  glFogi(GL_FOG_MODE, GL_LINEAR);
  glFogfv(GL_FOG_COLOR, fogColour);
  glFogf(GL_FOG_DENSITY, FogDensity);
  glHint(GL_FOG_HINT, GL_DONT_CARE);

  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(FieldOfViewDegrees, AspectRatio, NearPlane, FarPlane);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();

  // Blocks with the loading message on screen until the cluster is grown.
  GrowCluster();
  // Playback starts with the first frame after the growth, however long it
  // took: that frame reveals nothing.
  ResetAnimationTime();
}

void ReleaseScene() {
  // Where the rendering context is still current (a test, the off-screen
  // render) this deletes the text lists. In the demo, after CloseDemoWindow,
  // the context has gone and the lists with it: this deletes nothing.
  DeleteFonts();
  ReleaseParticleArrays();
}
