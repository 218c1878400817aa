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

// The logistic function 1 / (1 + exp(-z)), the probability with which the
// Glauber and logit rules switch for z = beta * dU; the exponential and the
// sum in double precision. Negation is exact and rounding is symmetric about
// zero, so exp(-(beta * dU)) is exp((-beta) * dU) and exp(-dU * beta) alike:
// the same double whichever way a rule writes its exponent.
inline double Logistic(double z) { return 1.0 / (1.0 + std::exp(-z)); }

}  // namespace lattice
