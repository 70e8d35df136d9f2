// The cluster growth: walkers launched one by one from random cells, frozen
// where they first touch the cluster or reach the lattice's outer shell.
#include "simulation.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

ParticleArraysRecord ParticleArrays = {};

namespace {

constexpr int PlaneCells = LatticeSize * LatticeSize;
constexpr int LatticeCells = PlaneCells * LatticeSize;
constexpr int LastIndex = LatticeSize - 1;

// One step of a walker, by rand() % 6, as a change of the flat cell index
// (z * 110 + y) * 110 + x: X-1, X+1, Y-1, Y+1, Z-1, Z+1.
constexpr int StepOffsets[6] = {-1, +1, -LatticeSize, +LatticeSize,
                                -PlaneCells, +PlaneCells};

int FlatIndex(int ix, int iy, int iz) {
  return (iz * LatticeSize + iy) * LatticeSize + ix;
}

// The lattice as the walk needs it: a walker stops on a cell exactly when
// the cell lies on the outer shell or one of its 26 neighbours is occupied,
// so that answer is kept per cell and a walk step is one look-up. Which cells
// are occupied is not kept: ParticleArrays records them in freezing order.
// One bit per cell keeps the marks (166 KB) in cache. Working storage of one
// growth run: freed when the run ends, so that growing again (as the tests
// and benchmarks do) keeps no memory.
class StopMarks {
 public:
  StopMarks() : words_(LatticeCells / 32 + 1, 0u) {
    for (int z = 0; z < LatticeSize; ++z) {
      for (int y = 0; y < LatticeSize; ++y) {
        if (z == 0 || z == LastIndex || y == 0 || y == LastIndex) {
          for (int x = 0; x < LatticeSize; ++x) Mark(FlatIndex(x, y, z));
        } else {
          Mark(FlatIndex(0, y, z));
          Mark(FlatIndex(LastIndex, y, z));
        }
      }
    }
  }

  // Cell (ix, iy, iz) became occupied: walkers next to it now stop.
  void MarkNeighboursOf(int ix, int iy, int iz) {
    for (int dz = -1; dz <= 1; ++dz) {
      const int z = iz + dz;
      if (z < 0 || z > LastIndex) continue;
      for (int dy = -1; dy <= 1; ++dy) {
        const int y = iy + dy;
        if (y < 0 || y > LastIndex) continue;
        for (int dx = -1; dx <= 1; ++dx) {
          const int x = ix + dx;
          if (x < 0 || x > LastIndex || (dx == 0 && dy == 0 && dz == 0))
            continue;
          Mark(FlatIndex(x, y, z));
        }
      }
    }
  }

  bool IsMarked(int cell) const {
    return (words_[cell >> 5] >> (cell & 31)) & 1u;
  }

 private:
  void Mark(int cell) { words_[cell >> 5] |= 1u << (cell & 31); }

  std::vector<uint32_t> words_;
};

}  // namespace

float LatticeToWorld(int index) {
  return static_cast<float>(index - LatticeCentre) * CellSpacing;
}

ParticleColour ParticleColourAt(float x, float y, float z) {
  const double xd = x, yd = y, zd = z;
  const double distance = std::sqrt(xd * xd + yd * yd + zd * zd);
  float fade = static_cast<float>(1.0 - distance / FadeRadius);
  if (fade < 0.0f) fade = 0.0f;
  if (fade > 1.0f) fade = 1.0f;
  const float rest = static_cast<float>(1.0 - fade);
  return ParticleColour{static_cast<float>(0.2 * fade + rest), rest,
                        static_cast<float>(0.5 * fade + rest), fade};
}

void GrowCluster() {
  std::srand(0);

  ParticleArrays.X = new float[ParticleCount];
  ParticleArrays.Y = new float[ParticleCount];
  ParticleArrays.Z = new float[ParticleCount];
  ParticleArrays.R = new float[ParticleCount];
  ParticleArrays.G = new float[ParticleCount];
  ParticleArrays.B = new float[ParticleCount];
  ParticleArrays.A = new float[ParticleCount];

  StopMarks stopMarks;
  // The seed at the centre: walkers next to it stop. It is never recorded
  // or drawn.
  stopMarks.MarkNeighboursOf(LatticeCentre, LatticeCentre, LatticeCentre);

  // The step of every value rand() can return (0..RAND_MAX), so that a walk
  // step is a draw and two look-ups, with no division in the loop.
  std::vector<int> stepByDraw(static_cast<size_t>(RAND_MAX) + 1);
  for (size_t draw = 0; draw < stepByDraw.size(); ++draw)
    stepByDraw[draw] = StepOffsets[draw % 6];
  const int* stepOf = stepByDraw.data();

  for (int k = 0; k < ParticleCount; ++k) {
    const int startX = std::rand() % LatticeSize;
    const int startY = std::rand() % LatticeSize;
    const int startZ = std::rand() % LatticeSize;
    int cell = FlatIndex(startX, startY, startZ);
    // Shell cells are marked, so a walker only steps from interior cells
    // and its index stays inside the cube.
    while (!stopMarks.IsMarked(cell)) cell += stepOf[std::rand()];

    const int ix = cell % LatticeSize;
    const int iy = cell / LatticeSize % LatticeSize;
    const int iz = cell / PlaneCells;
    stopMarks.MarkNeighboursOf(ix, iy, iz);

    const float x = LatticeToWorld(ix);
    const float y = LatticeToWorld(iy);
    const float z = LatticeToWorld(iz);
    const ParticleColour colour = ParticleColourAt(x, y, z);
    ParticleArrays.X[k] = x;
    ParticleArrays.Y[k] = y;
    ParticleArrays.Z[k] = z;
    ParticleArrays.R[k] = colour.R;
    ParticleArrays.G[k] = colour.G;
    ParticleArrays.B[k] = colour.B;
    ParticleArrays.A[k] = colour.A;
  }
}

void ReleaseParticleArrays() {
  float** arrays[] = {&ParticleArrays.X, &ParticleArrays.Y, &ParticleArrays.Z,
                      &ParticleArrays.R, &ParticleArrays.G, &ParticleArrays.B,
                      &ParticleArrays.A};
  for (float** array : arrays) {
    delete[] *array;
    *array = nullptr;
  }
}
