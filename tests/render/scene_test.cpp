// Scene set-up in a fresh window and context: the OpenGL state it leaves for
// the frames, read back with glGet, and the loading message it puts on
// screen, read back from the front buffer.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <vector>

#include "gl_test_window.h"
#include "frame_renderer.h"
#include "pixels.h"
#include "scene.h"
#include "simulation.h"

namespace {

class SceneSetUpTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window_.ready()) << "test window: " << window_.failureStep();
    AnimationTime = 5.0f;  // set-up must start the clock again
    SetUpScene();
  }
  void TearDown() override { ReleaseScene(); }

  GlTestWindow window_;
};

GLint Integer(GLenum name) {
  GLint value = -1;
  glGetIntegerv(name, &value);
  return value;
}

TEST_F(SceneSetUpTest, LeavesTheFixedStateAndFogConfiguredButOff) {
  struct IntegerCase {
    const char* name;
    GLenum pname;
    GLint expected;
  };
  const IntegerCase integers[] = {
      {"shade model", GL_SHADE_MODEL, GL_SMOOTH},
      {"perspective correction hint", GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST},
      {"point smooth hint", GL_POINT_SMOOTH_HINT, GL_NICEST},
      {"line smooth hint", GL_LINE_SMOOTH_HINT, GL_NICEST},
      {"fog hint", GL_FOG_HINT, GL_DONT_CARE},
      {"fog mode", GL_FOG_MODE, GL_LINEAR},
      {"matrix mode", GL_MATRIX_MODE, GL_MODELVIEW},
  };
  for (const IntegerCase& c : integers)
    EXPECT_EQ(Integer(c.pname), c.expected) << c.name;

  struct EnableCase {
    const char* name;
    GLenum capability;
    GLboolean expected;
  };
  // Fog, blending and the depth test are switched per frame, not here.
  const EnableCase enables[] = {
      {"GL_POINT_SMOOTH", GL_POINT_SMOOTH, GL_TRUE},
      {"GL_LINE_SMOOTH", GL_LINE_SMOOTH, GL_TRUE},
      {"GL_FOG", GL_FOG, GL_FALSE},
      {"GL_BLEND", GL_BLEND, GL_FALSE},
      {"GL_DEPTH_TEST", GL_DEPTH_TEST, GL_FALSE},
  };
  for (const EnableCase& c : enables)
    EXPECT_EQ(glIsEnabled(c.capability), c.expected) << c.name;

  struct VectorCase {
    const char* name;
    GLenum pname;
    std::vector<GLfloat> expected;
  };
  const VectorCase vectors[] = {
      {"clear colour", GL_COLOR_CLEAR_VALUE, {0.0f, 0.0f, 0.0f, 0.0f}},
      {"fog colour", GL_FOG_COLOR, {0.0f, 0.0f, 0.0f, 0.0f}},
      {"fog density", GL_FOG_DENSITY, {0.5f}},
      {"current colour", GL_CURRENT_COLOR, {1.0f, 1.0f, 1.0f, 1.0f}},
  };
  for (const VectorCase& c : vectors) {
    GLfloat value[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    glGetFloatv(c.pname, value);
    for (size_t i = 0; i < c.expected.size(); ++i)
      EXPECT_EQ(value[i], c.expected[i]) << c.name << " [" << i << "]";
  }
}

TEST_F(SceneSetUpTest, SetsTheProjectionAndAnIdentityModelView) {
  // A 45-degree vertical field of view, 4:3 aspect, planes at 1 and 1000.
  const double focal = 1.0 / std::tan(45.0 / 2.0 * 3.14159265358979323846 / 180.0);
  const double nearPlane = 1.0, farPlane = 1000.0;
  double expected[16] = {};
  expected[0] = focal / (4.0 / 3.0);
  expected[5] = focal;
  expected[10] = (farPlane + nearPlane) / (nearPlane - farPlane);
  expected[11] = -1.0;
  expected[14] = 2.0 * farPlane * nearPlane / (nearPlane - farPlane);

  GLfloat projection[16], modelView[16];
  glGetFloatv(GL_PROJECTION_MATRIX, projection);
  glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(projection[i], expected[i], 1e-6 * (1.0 + std::fabs(expected[i])))
        << "projection element " << i;
    EXPECT_EQ(modelView[i], i % 5 == 0 ? 1.0f : 0.0f) << "model-view element " << i;
  }
}

TEST_F(SceneSetUpTest, GrowsTheClusterAndRestartsTheClock) {
  EXPECT_EQ(AnimationTime, 0.0f);
  ASSERT_NE(ParticleArrays.A, nullptr);
  ASSERT_NE(ParticleArrays.X, nullptr);
  // The last walker froze somewhere inside the lattice's world extent.
  EXPECT_GE(ParticleArrays.X[ParticleCount - 1], -33.0f);
  EXPECT_LE(ParticleArrays.X[ParticleCount - 1], 32.4f);
}

// The message was swapped to the front before the growth and nothing drew
// after it: the window shows white glyphs whose baseline starts at
// (724.48, 34.56) from the lower left, on black. (The screen is read through
// GDI: Wine's front buffer does not read back through glReadPixels.)
TEST_F(SceneSetUpTest, ShowsTheLoadingMessageNearTheLowerRight) {
  const Pixels screen = ReadWindowThroughGdi(window_.deviceContext(),
                                             GlTestWindow::Width, GlTestWindow::Height);
  const Ink ink = FindInk(screen, 255, 255, 255);
  ASSERT_GT(ink.lit, 500) << "the message is missing";
  EXPECT_EQ(ink.otherColour, 0) << "glyph pixels take the white raster colour";
  // The 'I' starts just right of x 724; 'g' reaches below the baseline, and
  // no glyph rises more than the 51-pixel cell above it.
  EXPECT_GE(ink.left, 724);
  EXPECT_LE(ink.left, 734);
  EXPECT_LT(ink.bottom, 34);
  EXPECT_GE(ink.bottom, 35 - 20);
  EXPECT_LE(ink.top, 35 + 51);
  EXPECT_LT(ink.right, GlTestWindow::Width - 1) << "the message fits in the window";
  // The first glyph, 'I', stands on the baseline: the row of y 34.56.
  const int baseline = LowestInkRow(screen, ink.left, 4);
  EXPECT_GE(baseline, 34);
  EXPECT_LE(baseline, 35);
}

}  // namespace
