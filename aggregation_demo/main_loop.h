// The demo's main loop state: the quit flag and the shutdown of the scene.
#pragma once

bool ShouldQuit();
void RequestQuit();

// Deletes the text lists, then frees the particle arrays.
void ReleaseScene();
