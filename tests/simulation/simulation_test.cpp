// The cluster growth, checked on what it records: the arrays after a full
// run, a replay of the C runtime's generator, and hand-worked colours; and
// on what it keeps: nothing but the arrays, however often it runs.
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "float_bits.h"
#include "reference_walk.h"
#include "simulation.h"

namespace {

// A copy of the seven arrays after one full run.
struct GrownCluster {
  std::vector<float> X, Y, Z, R, G, B, A;

  static GrownCluster Grow() {
    GrowCluster();
    GrownCluster copy;
    auto take = [](const float* array) {
      return std::vector<float>(array, array + ParticleCount);
    };
    copy.X = take(ParticleArrays.X);
    copy.Y = take(ParticleArrays.Y);
    copy.Z = take(ParticleArrays.Z);
    copy.R = take(ParticleArrays.R);
    copy.G = take(ParticleArrays.G);
    copy.B = take(ParticleArrays.B);
    copy.A = take(ParticleArrays.A);
    ReleaseParticleArrays();
    return copy;
  }

  // Lattice index of a recorded coordinate: the inverse of (i - 55) * 0.6f.
  static int IndexOf(float coordinate) {
    return static_cast<int>(std::lround(coordinate / 0.6)) + 55;
  }
  LatticeCell CellOf(int k) const {
    return {IndexOf(X[k]), IndexOf(Y[k]), IndexOf(Z[k])};
  }
};

class GrownClusterTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { cluster_ = new GrownCluster(GrownCluster::Grow()); }
  static void TearDownTestSuite() { delete cluster_; }
  static const GrownCluster& cluster() { return *cluster_; }

 private:
  static GrownCluster* cluster_;
};
GrownCluster* GrownClusterTest::cluster_ = nullptr;

constexpr int Size = 110;
bool OnShell(const LatticeCell& c) {
  return c.x == 0 || c.y == 0 || c.z == 0 || c.x == Size - 1 ||
         c.y == Size - 1 || c.z == Size - 1;
}
int CellKey(const LatticeCell& c) { return (c.z * Size + c.y) * Size + c.x; }

TEST_F(GrownClusterTest, EveryCoordinateLiesOnTheGridInsideTheCube) {
  const GrownCluster& c = cluster();
  bool sawLow = false, sawHigh = false;
  for (const std::vector<float>* axis : {&c.X, &c.Y, &c.Z}) {
    for (int k = 0; k < ParticleCount; ++k) {
      const float v = (*axis)[k];
      const int index = GrownCluster::IndexOf(v);
      ASSERT_GE(index, 0) << "particle " << k << " at " << v;
      ASSERT_LE(index, 109) << "particle " << k << " at " << v;
      ASSERT_EQ(Bits(v), Bits(static_cast<float>(index - 55) * 0.6f))
          << "particle " << k << " at " << v << " is off the 0.6 grid";
      sawLow = sawLow || v == -33.0f;
      sawHigh = sawHigh || v == 32.4f;
    }
  }
  EXPECT_TRUE(sawLow) << "no particle froze on the -33.0 face";
  EXPECT_TRUE(sawHigh) << "no particle froze on the 32.4 face";
}

// Every particle froze either on the outer shell or next to an earlier
// particle or the seed; and contact across a cube's edge or corner alone
// freezes a walker, not only contact across a face.
TEST_F(GrownClusterTest, InteriorParticlesTouchEarlierOnesAcrossFacesEdgesAndCorners) {
  const GrownCluster& c = cluster();
  std::set<int> occupied = {CellKey({55, 55, 55})};
  int onlyByEdge = 0, onlyByCorner = 0, onShell = 0;
  for (int k = 0; k < ParticleCount; ++k) {
    const LatticeCell cell = c.CellOf(k);
    if (OnShell(cell)) {
      ++onShell;
    } else {
      int closest = 4;  // 1 face, 2 edge, 3 corner: offsets that are non-zero
      for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nonZero = (dx != 0) + (dy != 0) + (dz != 0);
            if (nonZero == 0) continue;
            if (occupied.count(CellKey({cell.x + dx, cell.y + dy, cell.z + dz})))
              closest = std::min(closest, nonZero);
          }
      ASSERT_LT(closest, 4) << "particle " << k << " at (" << cell.x << ", "
                            << cell.y << ", " << cell.z
                            << ") froze inside with no occupied neighbour";
      onlyByEdge += closest == 2;
      onlyByCorner += closest == 3;
    }
    occupied.insert(CellKey(cell));
  }
  EXPECT_GT(onShell, 0);
  EXPECT_GT(onlyByEdge, 0) << "no walker froze against an edge alone";
  EXPECT_GT(onlyByCorner, 0) << "no walker froze against a corner alone";
}

// Replays the C runtime's generator against the recorded cells: three start
// draws per walker, one draw per step, no step drawn on the shell, no step
// into an occupied cell, and no stop before the recorded cell.
TEST_F(GrownClusterTest, ReplayOfTheGeneratorRetracesEveryWalk) {
  const GrownCluster& c = cluster();
  std::vector<unsigned char> occupied(Size * Size * Size, 0);
  occupied[CellKey({55, 55, 55})] = 1;
  auto touches = [&](const LatticeCell& p) {
    for (int dz = -1; dz <= 1; ++dz)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if ((dx || dy || dz) && occupied[CellKey({p.x + dx, p.y + dy, p.z + dz})])
            return true;
    return false;
  };
  int shellStarts = 0, occupiedStarts = 0;
  std::srand(0);
  for (int k = 0; k < ParticleCount; ++k) {
    const LatticeCell target = c.CellOf(k);
    LatticeCell p;
    p.x = std::rand() % Size;
    p.y = std::rand() % Size;
    p.z = std::rand() % Size;
    if (OnShell(p)) {
      ++shellStarts;
      ASSERT_TRUE(p == target) << "walker " << k << " started on the shell and moved";
    }
    occupiedStarts += occupied[CellKey(p)];
    for (long steps = 0; !(p == target); ++steps) {
      ASSERT_FALSE(OnShell(p)) << "walker " << k << " passed the shell";
      ASSERT_FALSE(touches(p)) << "walker " << k << " walked on past a contact";
      ASSERT_LT(steps, 100000000L) << "walker " << k << " never reached its cell";
      switch (std::rand() % 6) {
        case 0: --p.x; break;
        case 1: ++p.x; break;
        case 2: --p.y; break;
        case 3: ++p.y; break;
        case 4: --p.z; break;
        default: ++p.z; break;
      }
      if (!(p == target)) {
        ASSERT_FALSE(occupied[CellKey(p)]) << "walker " << k << " entered an occupied cell";
      }
    }
    ASSERT_TRUE(OnShell(p) || touches(p)) << "walker " << k << " froze with no contact";
    occupied[CellKey(p)] = 1;
  }
  EXPECT_GT(shellStarts, 0);
  // Occupied start cells are rare; seen or not, the replay above covers them.
  RecordProperty("occupied_starts", occupiedStarts);
}

TEST_F(GrownClusterTest, SameClusterAsAPlainTwentySixCellWalk) {
  const GrownCluster& c = cluster();
  const ReferenceWalkResult reference = RunReferenceWalk(ParticleCount);
  ASSERT_EQ(reference.frozenCells.size(), static_cast<size_t>(ParticleCount));
  for (int k = 0; k < ParticleCount; ++k) {
    const LatticeCell cell = reference.frozenCells[k];
    const float x = static_cast<float>(cell.x - 55) * 0.6f;
    const float y = static_cast<float>(cell.y - 55) * 0.6f;
    const float z = static_cast<float>(cell.z - 55) * 0.6f;
    const ParticleColour colour = ParticleColourAt(x, y, z);
    const float expected[7] = {x, y, z, colour.R, colour.G, colour.B, colour.A};
    const float actual[7] = {c.X[k], c.Y[k], c.Z[k], c.R[k], c.G[k], c.B[k], c.A[k]};
    for (int a = 0; a < 7; ++a) {
      ASSERT_EQ(Bits(actual[a]), Bits(expected[a]))
          << "array " << "XYZRGBA"[a] << ", particle " << k;
    }
  }
}

TEST_F(GrownClusterTest, ParticlesOnTheLowFacesAreWhiteAndTransparent) {
  const GrownCluster& c = cluster();
  int seen = 0;
  for (int k = 0; k < ParticleCount; ++k) {
    const LatticeCell cell = c.CellOf(k);
    if (cell.x != 0 && cell.y != 0 && cell.z != 0) continue;
    ++seen;
    ASSERT_EQ(c.R[k], 1.0f) << "particle " << k;
    ASSERT_EQ(c.G[k], 1.0f) << "particle " << k;
    ASSERT_EQ(c.B[k], 1.0f) << "particle " << k;
    ASSERT_EQ(c.A[k], 0.0f) << "particle " << k;
  }
  EXPECT_GT(seen, 0);
}

// Two early particles of the recorded cluster, with colours worked out by
// hand from the fade formula. Evaluated with x87 excess precision, their R
// and B come out one unit in the last place off.
TEST_F(GrownClusterTest, RecordedColoursMatchHandWorkedValuesBitForBit) {
  struct Case {
    int particle;
    LatticeCell cell;
    uint32_t r, g, b, a;
  };
  const Case cases[] = {
      {1, {64, 56, 109}, 0x3f7f157f, 0x3f7edadf, 0x3f7f6d6f, 0x3b92904a},
      {21, {53, 109, 55}, 0x3f7c6a0b, 0x3f7b848e, 0x3f7dc247, 0x3c8f6e33},
  };
  const GrownCluster& c = cluster();
  for (const Case& row : cases) {
    const int k = row.particle;
    ASSERT_TRUE(c.CellOf(k) == row.cell) << "particle " << k << " froze elsewhere";
    EXPECT_EQ(Bits(c.R[k]), row.r) << "particle " << k << ": R = " << c.R[k];
    EXPECT_EQ(Bits(c.G[k]), row.g) << "particle " << k << ": G = " << c.G[k];
    EXPECT_EQ(Bits(c.B[k]), row.b) << "particle " << k << ": B = " << c.B[k];
    EXPECT_EQ(Bits(c.A[k]), row.a) << "particle " << k << ": A = " << c.A[k];
  }
}

TEST(GrowCluster, TwoRunsGiveIdenticalArrays) {
  const GrownCluster first = GrownCluster::Grow();
  std::srand(12345);  // whatever drew before a run must not matter
  (void)std::rand();
  const GrownCluster second = GrownCluster::Grow();
  const std::vector<float> GrownCluster::*arrays[] = {
      &GrownCluster::X, &GrownCluster::Y, &GrownCluster::Z, &GrownCluster::R,
      &GrownCluster::G, &GrownCluster::B, &GrownCluster::A};
  for (int a = 0; a < 7; ++a) {
    EXPECT_EQ(0, std::memcmp((first.*arrays[a]).data(), (second.*arrays[a]).data(),
                             ParticleCount * sizeof(float)))
        << "array " << "XYZRGBA"[a];
  }
}

TEST(GrowCluster, FillsEveryArrayAndReleaseFreesThem) {
  GrowCluster();
  for (float* array : {ParticleArrays.X, ParticleArrays.Y, ParticleArrays.Z,
                       ParticleArrays.R, ParticleArrays.G, ParticleArrays.B,
                       ParticleArrays.A}) {
    EXPECT_NE(array, nullptr);
  }
  ReleaseParticleArrays();
  for (float* array : {ParticleArrays.X, ParticleArrays.Y, ParticleArrays.Z,
                       ParticleArrays.R, ParticleArrays.G, ParticleArrays.B,
                       ParticleArrays.A}) {
    EXPECT_EQ(array, nullptr);
  }
}

// The process's commit charge: the private memory it has committed, which
// a growth that kept its working storage would raise by 294 KB a run. (PagefileUsage
// is that charge; Wine leaves the newer PrivateUsage at 0.)
size_t CommittedBytes() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters.PagefileUsage;
}

// The heap's own bookkeeping may move by a few pages over the runs; a run
// that kept any of its working storage would keep at least 128 KB (the
// smallest of its tables) nine times over.
TEST(GrowCluster, TenGrowthsKeepNoMoreMemoryThanOne) {
  constexpr size_t HeapNoiseBytes = 64 * 1024;
  GrowCluster();
  ReleaseParticleArrays();
  const size_t afterOne = CommittedBytes();
  for (int run = 2; run <= 10; ++run) {
    GrowCluster();
    ReleaseParticleArrays();
  }
  const size_t afterTen = CommittedBytes();
  const long long kept = static_cast<long long>(afterTen) - static_cast<long long>(afterOne);
  std::printf("committed memory: %zu bytes after one growth, %zu after ten (%+lld)\n",
              afterOne, afterTen, kept);
  EXPECT_LE(afterTen, afterOne + HeapNoiseBytes)
      << "committed memory after one growth " << afterOne << " bytes, after ten " << afterTen
      << " bytes: nine more runs kept " << kept << " bytes";
}

// Expected bits were worked out by hand from the fade formula, rounding to
// single or double precision at each step exactly where the growth does.
TEST(ParticleColour, MatchesHandWorkedValuesBitForBit) {
  struct Case {
    const char* name;
    int ix, iy, iz;
    uint32_t r, g, b, a;
  };
  const Case cases[] = {
      {"seed cell, the origin", 55, 55, 55, 0x3e4ccccd, 0x0, 0x3f000000, 0x3f800000},
      {"index 0: distance exactly 33", 0, 55, 55, 0x3f800000, 0x3f800000, 0x3f800000, 0x0},
      {"far corner: distance 56", 109, 109, 109, 0x3f800000, 0x3f800000, 0x3f800000, 0x0},
      {"index 109 on X: fade about 0.018", 109, 55, 55, 0x3f7c46c0, 0x3f7b5870, 0x3f7dac38, 0x3c94f1f0},
      {"corner neighbour of the seed", 56, 56, 56, 0x3e66991d, 0x3d00fd90, 0x3f0407ec, 0x3f77f027},
      {"face neighbour of the seed", 56, 55, 55, 0x3e5bb1cd, 0x3c94f200, 0x3f0253c8, 0x3f7b5870},
      {"mixed offsets", 60, 50, 57, 0x3e9d2045, 0x3e08d0ac, 0x3f111a16, 0x3f5dcbd5},
  };
  for (const Case& c : cases) {
    const ParticleColour colour =
        ParticleColourAt(LatticeToWorld(c.ix), LatticeToWorld(c.iy), LatticeToWorld(c.iz));
    EXPECT_EQ(Bits(colour.R), c.r) << c.name << ": R = " << colour.R;
    EXPECT_EQ(Bits(colour.G), c.g) << c.name << ": G = " << colour.G;
    EXPECT_EQ(Bits(colour.B), c.b) << c.name << ": B = " << colour.B;
    EXPECT_EQ(Bits(colour.A), c.a) << c.name << ": A = " << colour.A;
  }
}

TEST(LatticeToWorld, MapsTheCubeOntoMinus33To32Point4) {
  EXPECT_EQ(LatticeToWorld(55), 0.0f);
  EXPECT_EQ(LatticeToWorld(0), -33.0f);
  EXPECT_EQ(Bits(LatticeToWorld(109)), Bits(32.4f)) << LatticeToWorld(109);
}

}  // namespace
