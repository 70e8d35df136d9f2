#include <windows.h>

#include "simulation.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  GrowCluster();
  ReleaseParticleArrays();
  return 0;
}
