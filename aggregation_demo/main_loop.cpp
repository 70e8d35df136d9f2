// The main loop's quit flag, kept apart from the window's records: the loop
// alone decides to end, on the quit message or on Escape.
#include "main_loop.h"

namespace {
bool QuitRequested = false;  // set once, never cleared
}  // namespace

bool ShouldQuit() { return QuitRequested; }

void RequestQuit() { QuitRequested = true; }
