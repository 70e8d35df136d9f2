// Scene set-up with the loading screen, and the frame renderer of the
// playback.
#pragma once

// The playback clock: 0 at the first frame, +0.1 per drawn frame, in single
// precision. Degrees of spin and the time base of the sways and the reveal.
extern float AnimationTime;

// One-time preparation after the window opened: fonts, the loading message,
// the fixed GL state and projection, then the whole cluster growth.
void SetUpScene();

// Clears colour and depth and draws the scene; the caller swaps buffers.
void RenderFrame();

// Places the camera, draws the revealed particles as cores and halos,
// restores the per-frame state and advances AnimationTime by 0.1.
void DrawScene();
