// The frame renderer after the real scene set-up, on hand-made particles:
// feedback mode returns every point of both passes with its colour and alpha,
// so the reveal count and the alphas are checked exactly, without pixels.
// A few pixel checks cover what feedback cannot show (fog and blending).
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "feedback_capture.h"
#include "float_bits.h"
#include "frame_renderer.h"
#include "gl_test_window.h"
#include "pixels.h"
#include "scene.h"
#include "simulation.h"

namespace {

// Alphas cycled through the hand-made particles, with the alphas the two
// passes must give them, worked out beforehand (hexadecimal: exact floats).
struct AlphaCase {
  float a;
  float core;               // min(1, a x 1.5), single precision
  float halo;               // a x 0.3 in double precision, then narrowed
  float coreAtFraction;     // newest particle at fraction 0.80859375
};
const AlphaCase AlphaCycle[] = {
    // Single and double precision part ways on this one in both passes.
    {0x1.999bb2p-4f, 0x1.3334c6p-3f, 0x1.eb87a2p-6f, 0x1.f0cf56p-4f},
    {0.5f, 0.75f, 0x1.333334p-3f, 0x1.368p-1f},
    // 2/3 saturates the core exactly; its halo narrows differently too.
    {0x1.555556p-1f, 1.0f, 0x1.99999ap-3f, 0x1.9ep-1f},
    {0.8f, 1.0f, 0x1.eb852p-3f, 0x1.f0cccep-1f},
    {1.0f, 1.0f, 0x1.333334p-2f, 1.0f},
    {0.0f, 0.0f, 0.0f, 0.0f},
};
constexpr int AlphaCycleLength = sizeof AlphaCycle / sizeof AlphaCycle[0];

const AlphaCase& AlphaOf(int index) { return AlphaCycle[index % AlphaCycleLength]; }

// Colour that names its particle: red and green are the index in base 256.
float RedOf(int index) { return static_cast<float>(index % 256) / 255.0f; }
float GreenOf(int index) { return static_cast<float>(index / 256) / 255.0f; }
constexpr float Blue = 0.25f;

void SetParticle(int index, float x, float y, float z, const ParticleColour& colour) {
  float* const arrays[] = {ParticleArrays.X, ParticleArrays.Y, ParticleArrays.Z, ParticleArrays.R,
                           ParticleArrays.G, ParticleArrays.B, ParticleArrays.A};
  const float values[] = {x, y, z, colour.R, colour.G, colour.B, colour.A};
  for (int a = 0; a < 7; ++a) arrays[a][index] = values[a];
}

// ParticleCount hand-made particles written over the grown cluster, all in
// a small cube about the origin so that every point is in view. The arrays
// stay the growth's own: the fixture lets them go with the scene.
void WriteHandMadeParticles() {
  for (int i = 0; i < ParticleCount; ++i) {
    SetParticle(i, static_cast<float>(i % 10 - 5) * 0.5f,
                static_cast<float>(i / 10 % 10 - 5) * 0.5f,
                static_cast<float>(i / 100 % 10 - 5) * 0.5f,
                {RedOf(i), GreenOf(i), Blue, AlphaOf(i).a});
  }
}

// Makes every particle transparent, for checks that light a chosen few.
void ClearAlphas() { std::fill(ParticleArrays.A, ParticleArrays.A + ParticleCount, 0.0f); }

void PlaceGrey(int index, float x, float y, float z, float grey, float a) {
  SetParticle(index, x, y, z, {grey, grey, grey, a});
}

class FrameTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window_.ready()) << "test window: " << window_.failureStep();
    SetUpScene();
    WriteHandMadeParticles();
  }
  void TearDown() override { ReleaseScene(); }

  // Draws one frame at clock value t in feedback mode.
  FeedbackCapture FrameAt(float t) {
    AnimationTime = t;
    return CaptureFeedback(DrawScene);
  }

  // The frame at clock value t twice: fed back, for where each point lands,
  // then rasterised and read back.
  struct PointsAndPixels {
    FeedbackCapture points;
    Pixels pixels;
  };
  PointsAndPixels DrawnFrameAt(float t) {
    PointsAndPixels frame;
    frame.points = FrameAt(t);
    AnimationTime = t;
    RenderFrame();
    frame.pixels = ReadGlBuffer(GL_BACK, GlTestWindow::Width, GlTestWindow::Height);
    return frame;
  }

  GlTestWindow window_;
};

// Checks both passes of a captured frame for `count` revealed particles; the
// newest one's core alpha is given.
void ExpectPasses(const FeedbackCapture& frame, int count, float newestCore,
                  const char* name) {
  ASSERT_FALSE(frame.overflowed) << name;
  ASSERT_EQ(frame.points.size(), 2u * count) << name << ": points of both passes";
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < count; ++i) {
      const FedBackPoint& p = frame.points[pass * count + i];
      const char* passName = pass == 0 ? "core" : "halo";
      // Stop at the first wrong point: one fault would repeat thousands of times.
      ASSERT_EQ(p.r, RedOf(i)) << name << ", " << passName << " point " << i;
      ASSERT_EQ(p.g, GreenOf(i)) << name << ", " << passName << " point " << i;
      ASSERT_EQ(p.b, Blue) << name << ", " << passName << " point " << i;
      float alpha = pass == 1 ? AlphaOf(i).halo : AlphaOf(i).core;
      if (pass == 0 && i == count - 1) alpha = newestCore;
      ASSERT_EQ(Bits(p.a), Bits(alpha))
          << name << ", " << passName << " alpha of particle " << i << ": got "
          << p.a << ", expected " << alpha;
    }
  }
}

TEST_F(FrameTest, RevealsTwentyPerFrameAndFadesTheNewestIn) {
  struct Case {
    const char* name;
    float t;
    int count;
    float newestFraction;  // s - n, exact for these clock values
  };
  const Case cases[] = {
      {"first frame (t 0): nothing", 0.0f, 0, 0.0f},
      {"second frame (t 0.1): 20, newest core at 0", 0.1f, 20, 0.0f},
      {"t 0.0625: 12.5 revealed", 0.0625f, 12, 0.5f},
      {"t 1: 200", 1.0f, 200, 0.0f},
      {"t 100: all", 100.0f, ParticleCount, 0.0f},
  };
  for (const Case& c : cases) {
    const float newestA = c.count > 0 ? AlphaOf(c.count - 1).a : 0.0f;
    const float newestCore = std::min(1.0f, c.newestFraction * newestA * 1.5f);
    ExpectPasses(FrameAt(c.t), c.count, newestCore, c.name);
  }
}

// Past the end the count stays at 20,000 while the fraction s - 20,000
// keeps growing, so the last particle's core saturates.
TEST_F(FrameTest, CapsTheRevealAtTheParticleCount) {
  const AlphaCase& last = AlphaOf(ParticleCount - 1);
  ASSERT_GT(last.a, 0.0f);
  struct Case {
    const char* name;
    float t;
  };
  const Case cases[] = {
      {"t 100.1: s 20,020", 100.1f},
      {"t 5000: s 1,000,000", 5000.0f},
      {"clock at 2^21", 2097152.0f},
  };
  for (const Case& c : cases)
    ExpectPasses(FrameAt(c.t), ParticleCount, 1.0f, c.name);
}

// The clock is single precision: after 1,000 frames it reads 99.99905, so
// frame 1,001 shows 19,999 particles, the newest at a fraction of
// 0.80859375, and frame 1,002 shows them all.
TEST_F(FrameTest, SinglePrecisionClockDriftsOverAThousandFrames) {
  AnimationTime = 0.0f;
  // Feedback mode for speed: nothing is rasterised.
  std::vector<GLfloat> sink(16);
  glFeedbackBuffer(static_cast<GLsizei>(sink.size()), GL_3D_COLOR, sink.data());
  glRenderMode(GL_FEEDBACK);
  for (int frame = 0; frame < 1000; ++frame) DrawScene();
  glRenderMode(GL_RENDER);
  EXPECT_EQ(Bits(AnimationTime), Bits(0x1.8fff06p+6f))
      << "clock after 1,000 frames: " << AnimationTime;

  const FeedbackCapture frame1001 = CaptureFeedback(DrawScene);
  ExpectPasses(frame1001, ParticleCount - 1, AlphaOf(ParticleCount - 2).coreAtFraction,
               "frame 1,001");
  const FeedbackCapture frame1002 = CaptureFeedback(DrawScene);
  ExpectPasses(frame1002, ParticleCount, 1.0f, "frame 1,002");
}

GLint Integer(GLenum name) {
  GLint value = -1;
  glGetIntegerv(name, &value);
  return value;
}

GLfloat Float(GLenum name) {
  GLfloat value[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
  glGetFloatv(name, value);
  return value[0];
}

// Row-major 4 x 4 product helpers for the expected camera.
struct Matrix {
  double m[4][4];
};
Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix c{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) c.m[i][j] += a.m[i][k] * b.m[k][j];
  return c;
}
Matrix Rotation(double degrees, int axis) {
  const double radians = degrees * 3.14159265358979323846 / 180.0;
  const double c = std::cos(radians), s = std::sin(radians);
  const int u = (axis + 1) % 3, v = (axis + 2) % 3;
  Matrix r{};
  for (int i = 0; i < 4; ++i) r.m[i][i] = 1.0;
  r.m[u][u] = c, r.m[u][v] = -s;
  r.m[v][u] = s, r.m[v][v] = c;
  return r;
}

// What one frame leaves: the per-frame switches back, the blend function,
// fog range and halo point size kept, the clock 0.1 on, and this frame's
// camera in the model-view matrix: moved back by 70 + sway, spun by t about
// Y, tilted about X and rolled about Z, applied to a point in reverse order.
TEST_F(FrameTest, DrawSceneRestoresItsStateAndLeavesTheCamera) {
  const float times[] = {0.0f, 90.0f, 1234.5f};
  for (float t : times) {
    AnimationTime = t;
    DrawScene();

    EXPECT_FALSE(glIsEnabled(GL_BLEND)) << "t " << t;
    EXPECT_FALSE(glIsEnabled(GL_FOG)) << "t " << t;
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST)) << "t " << t;
    EXPECT_EQ(Integer(GL_BLEND_SRC), GL_SRC_ALPHA) << "t " << t;
    EXPECT_EQ(Integer(GL_BLEND_DST), GL_ONE) << "t " << t;
    EXPECT_EQ(Float(GL_FOG_START), 15.0f) << "t " << t;
    EXPECT_EQ(Float(GL_FOG_END), 150.0f) << "t " << t;
    EXPECT_EQ(Float(GL_POINT_SIZE), 15.0f) << "t " << t;
    EXPECT_EQ(Integer(GL_MATRIX_MODE), GL_MODELVIEW) << "t " << t;
    EXPECT_EQ(Bits(AnimationTime), Bits(static_cast<float>(t + 0.1))) << "t " << t;

    Matrix camera{};
    for (int i = 0; i < 4; ++i) camera.m[i][i] = 1.0;
    camera.m[2][3] = std::sin(t * 0.067) * 10.0 - 70.0;
    camera = Multiply(camera, Rotation(t, 1));
    camera = Multiply(camera, Rotation(std::sin(t * 0.021) * 10.0, 0));
    camera = Multiply(camera, Rotation(std::sin(t * 0.034) * 8.0, 2));
    GLfloat modelView[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
    for (int row = 0; row < 4; ++row)
      for (int column = 0; column < 4; ++column)
        EXPECT_NEAR(modelView[column * 4 + row], camera.m[row][column], 2e-5)
            << "t " << t << ", model-view row " << row << " column " << column;
  }
}

// The first frame clears whatever the buffers held and reveals nothing; it
// also puts back the depth state a caller may have changed.
TEST_F(FrameTest, FirstFrameIsPlainBlack) {
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glDepthMask(GL_FALSE);
  glDisable(GL_DEPTH_TEST);
  glLineWidth(3.0f);
  AnimationTime = 0.0f;

  RenderFrame();

  const Ink ink = FindInk(ReadGlBuffer(GL_BACK, GlTestWindow::Width, GlTestWindow::Height),
                          0, 0, 0);
  EXPECT_EQ(ink.lit, 0) << "pixels not black";
  EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_TRUE);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_EQ(Float(GL_LINE_WIDTH), 1.0f);
  EXPECT_EQ(AnimationTime, 0.1f);
}

// Fog and blending, seen in pixels since feedback shows neither. Mesa 22.3
// weighs a smooth point's alpha by its coverage in a way of its own, so
// particles are compared with each other rather than with absolute values:
// two particles on one spot add up to twice one alone (additive blending),
// and a particle 30 units nearer the eye is brighter by the ratio that
// linear fog ending at 150 gives, (150 - 40) / (150 - 70).
TEST_F(FrameTest, OverlapsAddUpAndFogFadesWithDistance) {
  ClearAlphas();
  PlaceGrey(0, -10.0f, 0.0f, 0.0f, 0.3f, 1.0f);  // alone
  PlaceGrey(1, 10.0f, 0.0f, 0.0f, 0.3f, 1.0f);   // a pair
  PlaceGrey(2, 10.0f, 0.0f, 0.0f, 0.3f, 1.0f);
  PlaceGrey(3, 0.0f, 8.0f, 30.0f, 0.3f, 1.0f);   // nearer the eye
  const float t = 0.025f;  // five revealed; the newest is transparent

  const PointsAndPixels drawn = DrawnFrameAt(t);
  const FeedbackCapture& where = drawn.points;
  const Pixels& frame = drawn.pixels;
  ASSERT_EQ(where.points.size(), 10u);
  auto redAtParticle = [&](int index) {
    const FedBackPoint& p = where.points[index];
    return static_cast<double>(frame.at(static_cast<int>(p.x), static_cast<int>(p.y))[0]);
  };
  const double alone = redAtParticle(0), pair = redAtParticle(1), nearer = redAtParticle(3);
  ASSERT_GT(alone, 20.0) << "the lone particle is missing";
  EXPECT_NEAR(pair, 2.0 * alone, 2.0) << "a pair adds up";

  const double eyeDistance = 70.0 - std::sin(t * 0.067) * 10.0;
  const double fogRatio = (150.0 - (eyeDistance - 30.0)) / (150.0 - eyeDistance);
  EXPECT_NEAR(nearer / alone, fogRatio, 0.03) << "near " << nearer << ", far " << alone;

  // The corners stay black.
  EXPECT_FALSE(frame.lit(0, 0));
  EXPECT_FALSE(frame.lit(GlTestWindow::Width - 1, GlTestWindow::Height - 1));
}

// The point sizes, which feedback does not return: one particle of alpha 1
// is a small bright core disc (5 pixels, alpha 1) inside a wide faint halo
// (15 pixels, alpha 0.3). Across its centre the light is brightest over the
// core, the ring of halo around it is faint next to that, and it ends at the
// halo's edge. (Mesa 22.3 lets a smooth point's alpha grow towards its
// centre; the halo's ring stays well below the core all the same.)
TEST_F(FrameTest, AParticleIsASmallBrightCoreInAWideFaintHalo) {
  ClearAlphas();
  PlaceGrey(0, 0.0f, 0.0f, 0.0f, 0.5f, 1.0f);
  const PointsAndPixels drawn = DrawnFrameAt(0.025f);  // five revealed, four transparent
  const FeedbackCapture& where = drawn.points;
  const Pixels& frame = drawn.pixels;
  ASSERT_EQ(where.points.size(), 10u);

  // Red along the row through the centre, with each pixel's distance from it.
  const float centreX = where.points[0].x;
  const int row = static_cast<int>(where.points[0].y);
  int peak = 0, bright = 0, lit = 0, ringSum = 0, ringCount = 0;
  std::string profile;
  for (int x = static_cast<int>(centreX) - 12; x <= static_cast<int>(centreX) + 12; ++x)
    peak = std::max(peak, static_cast<int>(frame.at(x, row)[0]));
  for (int x = static_cast<int>(centreX) - 12; x <= static_cast<int>(centreX) + 12; ++x) {
    const int red = frame.at(x, row)[0];
    const float distance = std::fabs(static_cast<float>(x) + 0.5f - centreX);
    bright += red * 4 >= peak * 3;
    lit += red > 0;
    if (distance > 3.0f && distance < 7.0f) {  // past the core, inside the halo
      ringSum += red;
      ++ringCount;
    }
    profile += " " + std::to_string(red);
  }
  SCOPED_TRACE("red across the particle:" + profile);
  ASSERT_GT(peak, 40) << "the particle is missing";
  EXPECT_LE(bright, 6) << "the bright core is wider than 5 pixels";
  EXPECT_LE(ringSum * 2, peak * ringCount)
      << "the halo around the core is not faint: mean " << ringSum / ringCount << ", peak "
      << peak;
  EXPECT_GE(lit, 12) << "the halo is narrower than 15 pixels";
  EXPECT_LE(lit, 17) << "the halo is wider than 15 pixels";
}

}  // namespace
