// The scene's lifetime: the one-time set-up with its loading screen before
// playback, and its release after the window has closed.
#pragma once

// One-time preparation on the device context of the current rendering
// context: fonts, the loading message (presented at once), the fixed GL
// state and projection, then the whole cluster growth; the playback clock
// is at 0 when it returns.
void SetUpScene();

// Deletes the text lists, then frees the particle arrays.
void ReleaseScene();
