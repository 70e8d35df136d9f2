// The frame renderer of the playback: one frame per call, drawn from
// ParticleArrays at the time of the playback clock, which it advances.
#pragma once

// The playback clock: +0.1 per drawn frame, in single precision, so playback
// follows the frame rate. Degrees of spin and the time base of the sways and
// the reveal. DrawScene advances it; ResetAnimationTime starts it again.
extern float AnimationTime;

// Back to 0: the next frame reveals nothing and starts the camera's sways.
void ResetAnimationTime();

// One frame's step of the clock (+0.1, the sum kept in single precision),
// as DrawScene takes it after drawing. Calling it alone passes over a frame
// without drawing it: the frames after are the ones the playback would draw.
void AdvanceAnimationTime();

// Clears colour and depth and draws the scene; the caller swaps buffers.
// Expects the fixed state and the projection that SetUpScene leaves.
void RenderFrame();

// Places the camera, draws the revealed particles as cores and halos,
// restores the per-frame state and advances AnimationTime by 0.1.
void DrawScene();
