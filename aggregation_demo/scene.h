// Scene set-up, loading screen and the frame renderer of the playback.
#pragma once

// The playback clock in frames / 10: 0 before the first frame, +0.1 per frame.
extern float AnimationTime;
