// One frame of the playback: the camera from the clock, the particles
// revealed so far as glowing cores and halos, then the clock's step.
#include "frame_renderer.h"

#include <windows.h>
#include <GL/gl.h>

#include <cmath>

#include "simulation.h"

float AnimationTime = 0.0f;

namespace {

// Fog adds a particle's full colour up to 15 units from the eye and nothing
// from 150 units on.
constexpr GLfloat FogStart = 15.0f;
constexpr GLfloat FogEnd = 150.0f;

// Camera: distance, tilt about X and roll about Z sway on sines of the clock
// with different periods; the spin about Y is the clock itself, in degrees.
constexpr double CameraDistance = -70.0;
constexpr double DistanceSwayAmplitude = 10.0;
constexpr double DistanceSwayRate = 0.067;
constexpr double TiltAmplitudeDegrees = 10.0;
constexpr double TiltRate = 0.021;
constexpr double RollAmplitudeDegrees = 8.0;
constexpr double RollRate = 0.034;

constexpr float RevealRate = 200.0f;  // particles per unit of the clock

constexpr GLfloat CorePointSize = 5.0f;
constexpr float CoreAlphaFactor = 1.5f;
constexpr float CoreAlphaCap = 1.0f;
constexpr GLfloat HaloPointSize = 15.0f;
constexpr double HaloAlphaFactor = 0.3;

constexpr double ClockStep = 0.1;  // per drawn frame

}  // namespace

void ResetAnimationTime() { AnimationTime = 0.0f; }

void AdvanceAnimationTime() {
  AnimationTime = static_cast<float>(AnimationTime + ClockStep);
}

void RenderFrame() {
  glLineWidth(1.0f);
  glDepthMask(GL_TRUE);
  glEnable(GL_DEPTH_TEST);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  DrawScene();
}

void DrawScene() {
  const float t = AnimationTime;

  glLoadIdentity();
  // Additive blending weighted by alpha: dense parts of the cluster glow, and
  // the drawing order does not matter, so the depth test is off.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glFogf(GL_FOG_START, FogStart);
  glFogf(GL_FOG_END, FogEnd);
  glEnable(GL_BLEND);
  glEnable(GL_FOG);
  glDisable(GL_DEPTH_TEST);

  // Each call multiplies on the right: a particle is rolled, tilted, spun,
  // then moved away along the view axis.
  glTranslatef(0.0f, 0.0f,
               static_cast<GLfloat>(std::sin(t * DistanceSwayRate) *
                                        DistanceSwayAmplitude +
                                    CameraDistance));
  glRotatef(t, 0.0f, 1.0f, 0.0f);
  glRotatef(static_cast<GLfloat>(std::sin(t * TiltRate) * TiltAmplitudeDegrees),
            1.0f, 0.0f, 0.0f);
  glRotatef(static_cast<GLfloat>(std::sin(t * RollRate) * RollAmplitudeDegrees),
            0.0f, 0.0f, 1.0f);

  // Particles revealed so far, in freezing order. The newest one fades in
  // with the fractional part of the reveal position.
  const float revealed = t * RevealRate;
  int count = static_cast<int>(revealed);
  if (count > ParticleCount) count = ParticleCount;
  const float newestFraction = revealed - static_cast<float>(count);

  const float* const x = ParticleArrays.X;
  const float* const y = ParticleArrays.Y;
  const float* const z = ParticleArrays.Z;
  const float* const r = ParticleArrays.R;
  const float* const g = ParticleArrays.G;
  const float* const b = ParticleArrays.B;
  const float* const a = ParticleArrays.A;

  // Core pass: small bright points.
  glPointSize(CorePointSize);
  glBegin(GL_POINTS);
  for (int i = 0; i < count; ++i) {
    float alpha = a[i];
    if (i == count - 1) alpha = newestFraction * alpha;
    alpha = alpha * CoreAlphaFactor;
    if (alpha > CoreAlphaCap) alpha = CoreAlphaCap;
    glColor4f(r[i], g[i], b[i], alpha);
    glVertex3f(x[i], y[i], z[i]);
  }
  glEnd();

  // Halo pass: large faint points, no cap and no fade-in.
  glPointSize(HaloPointSize);
  glBegin(GL_POINTS);
  for (int i = 0; i < count; ++i) {
    glColor4f(r[i], g[i], b[i], static_cast<GLfloat>(a[i] * HaloAlphaFactor));
    glVertex3f(x[i], y[i], z[i]);
  }
  glEnd();

  glDisable(GL_BLEND);
  glDisable(GL_FOG);
  glEnable(GL_DEPTH_TEST);

  AdvanceAnimationTime();
}
