// Times the cluster growth against its floor: a loop that only draws as many
// rand() values as the growth draws. Also times the plain 26-cell walk (the
// tests' reference) for comparison. Prints medians and ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "median.h"
#include "reference_walk.h"
#include "simulation.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename Body>
double SecondsOf(Body body) {
  const Clock::time_point start = Clock::now();
  body();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

volatile unsigned DrawSink;  // keeps the floor loop's draws alive

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;

  long long draws = 0;
  const double plainSeconds = SecondsOf([&] {
    draws = RunReferenceWalk(ParticleCount).randDraws;
  });

  std::vector<double> growth, floor;
  for (int i = 0; i < repetitions; ++i) {
    // Alternate the two so that a change in machine load hits both alike.
    growth.push_back(SecondsOf([] {
      GrowCluster();
      ReleaseParticleArrays();
    }));
    floor.push_back(SecondsOf([draws] {
      std::srand(0);
      unsigned sum = 0;
      for (long long n = 0; n < draws; ++n) sum += static_cast<unsigned>(std::rand());
      DrawSink = sum;
    }));
  }
  const double growthMedian = Median(growth);
  const double floorMedian = Median(floor);

  std::printf("cluster growth benchmark (%d repetitions, medians)\n", repetitions);
  std::printf("  rand() draws per growth       %lld\n", draws);
  std::printf("  GrowCluster                   %8.1f ms\n", growthMedian * 1e3);
  std::printf("  floor: the same draws alone   %8.1f ms\n", floorMedian * 1e3);
  std::printf("  plain 26-cell walk (one run)  %8.1f ms\n", plainSeconds * 1e3);
  std::printf("  ratio GrowCluster / floor     %8.2f\n", growthMedian / floorMedian);
  std::printf("  ratio plain walk / floor      %8.2f\n", plainSeconds / floorMedian);
  return 0;
}
