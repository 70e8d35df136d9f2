// The figure every benchmark prints for repeated measurements: the middle
// one once sorted, the mean of the two middle ones for an even count, 0 for
// none. These machines are shared and noisy: one slow run moves a mean, and
// hardly moves the median. (render/render_benchmark.sh follows the same rule
// in its shell.)
#pragma once

#include <algorithm>
#include <vector>

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle]
                           : (values[middle - 1] + values[middle]) / 2;
}
