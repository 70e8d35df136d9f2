// The main loop's quit flag and the release of the scene after the loop.
#include "main_loop.h"

#include "simulation.h"
#include "text.h"

namespace {
bool QuitRequested = false;  // set once, never cleared
}  // namespace

bool ShouldQuit() { return QuitRequested; }

void RequestQuit() { QuitRequested = true; }

void ReleaseScene() {
  // The window's rendering context is gone by now, so this deletes nothing:
  // the text lists ended with it. Kept for the order of the shutdown.
  DeleteFonts();
  ReleaseParticleArrays();
}
