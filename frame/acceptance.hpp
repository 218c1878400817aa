#pragma once

#include <cmath>
#include <cstdint>

namespace lattice {

// The integer form of the acceptance test u < p, with u = r * 2^-31 for a
// 31-bit draw r. Scaling by a power of two is exact, so u < p holds exactly
// when r < p * 2^31, that is when r < ceil(p * 2^31). Comparing the raw draw
// with this threshold gives the very same decisions as the double comparison.
inline std::uint32_t AcceptanceThreshold(double p) {
  if (!(p > 0.0)) return 0;
  if (p >= 1.0) return 0x80000000u;  // every 31-bit draw is below it
  return static_cast<std::uint32_t>(std::ceil(p * 2147483648.0));
}

// The logistic probability 1 / (1 + exp(x)) of the Glauber and logit rules,
// with the exponential and the sum in double precision.
inline double Logistic(double x) { return 1.0 / (1.0 + std::exp(x)); }

}  // namespace lattice
