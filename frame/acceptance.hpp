// SPDX-License-Identifier: MIT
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

// Where a rule's literal arithmetic leaves the doubles (payoffs so large
// that a sum overflows, a noise so small that 1/K is infinite, weights
// beyond exp's range), the decision is the limit that arithmetic tends to:
// computed apart, and only there, so that every finite case keeps the
// literal doubles bit for bit.

// The exponent beta * dU of a noisy rule: 0 for dU = 0 whatever beta is
// (infinity times 0 would be NaN; for every finite beta it is 0).
inline double NoiseExponent(double beta, double deltaU) { return deltaU == 0.0 ? 0.0 : beta * deltaU; }

// A scale that brings payoffs far beyond the doubles' range back into it:
// a power of two, so the scaled payoffs are exact for all but the smallest.
inline constexpr int payoffScaleExponent = -1000;
inline constexpr double payoffScale = 0x1p-1000;

// The Glauber switching probability for the payoff gain `deltaU` of the
// literal sums; where that is not finite (inf - inf, or a sum beyond the
// doubles), from `scaledDeltaU`, the same gain from payoffs scaled by
// payoffScale.
inline double GlauberProbability(double beta, double deltaU, double scaledDeltaU) {
  if (std::isfinite(deltaU)) return Logistic(NoiseExponent(beta, deltaU));
  if (scaledDeltaU == 0.0) return 0.5;
  return Logistic(std::ldexp(beta * scaledDeltaU, -payoffScaleExponent));
}

}  // namespace lattice
