// The main loop's quit flag: set by Escape or the quit message, never cleared.
#pragma once

bool ShouldQuit();
void RequestQuit();
