#include <windows.h>

// Placeholder until the capture application is built.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }
