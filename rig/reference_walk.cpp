/*
 * Grows a cluster from the centre seed on a 110-cell cube: each walker starts on a random cell and
 * steps to face neighbours until it reaches the outer shell or has an occupied cell among its 26
 * neighbours, then freezes there.
 */
#include "reference_walk.h"

#include <cstdlib>

namespace {

constexpr int Size = 110;
constexpr int Centre = 55;

struct PlainLattice {
  std::vector<unsigned char> cells = std::vector<unsigned char>(Size * Size * Size, 0);
  unsigned char& at(int x, int y, int z) { return cells[(z * Size + y) * Size + x]; }
};

bool OnShell(int x, int y, int z) {
  return x == 0 || y == 0 || z == 0 || x == Size - 1 || y == Size - 1 ||
         z == Size - 1;
}

bool TouchesOccupied(PlainLattice& lattice, int x, int y, int z) {
  for (int dz = -1; dz <= 1; ++dz)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if ((dx || dy || dz) && lattice.at(x + dx, y + dy, z + dz)) return true;
  return false;
}

}  // namespace

ReferenceWalkResult RunReferenceWalk(int walkers) {
  ReferenceWalkResult result;
  result.frozenCells.reserve(walkers);
  PlainLattice lattice;
  lattice.at(Centre, Centre, Centre) = 1;
  // A fixed seed makes the frozen cells and the draw count repeat from run to run.
  std::srand(0);
  for (int k = 0; k < walkers; ++k) {
    int x = std::rand() % Size;
    int y = std::rand() % Size;
    int z = std::rand() % Size;
    result.randDraws += 3;
    // OnShell is tested first so TouchesOccupied only looks at cells inside the cube; a walker
    // that reaches the shell freezes on it.
    while (!OnShell(x, y, z) && !TouchesOccupied(lattice, x, y, z)) {
      ++result.randDraws;
      switch (std::rand() % 6) {
        case 0: --x; break;
        case 1: ++x; break;
        case 2: --y; break;
        case 3: ++y; break;
        case 4: --z; break;
        default: ++z; break;
      }
    }
    lattice.at(x, y, z) = 1;
    result.frozenCells.push_back({x, y, z});
  }
  return result;
}
