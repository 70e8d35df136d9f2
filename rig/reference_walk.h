// A deliberately plain version of the growth walk, kept apart from the
// program's: a flat occupancy array and the 26-cell contact test on every
// step. Tests compare the program's cluster with it; the benchmark times it.
#pragma once

#include <vector>

struct LatticeCell {
  int x, y, z;
  bool operator==(const LatticeCell& other) const {
    return x == other.x && y == other.y && z == other.z;
  }
};

struct ReferenceWalkResult {
  std::vector<LatticeCell> frozenCells;  // in freezing order, seed excluded
  long long randDraws = 0;               // 3 per walker + 1 per step
};

// Seeds rand with 0 and grows `walkers` particles on the 110-cell cube.
ReferenceWalkResult RunReferenceWalk(int walkers);
