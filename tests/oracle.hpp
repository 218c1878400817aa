// SPDX-License-Identifier: MIT
#pragma once

// Literal updates: each model's rule written out step by step, one
// exponential per update, straight from the rule's description. The models'
// tabulated updates must give the same lattice and the same draws.

#include <array>
#include <cmath>
#include <cstdint>

namespace lattice::oracle {

// 2^-31 as the single-precision constant it is described as (bits 0x30000000).
inline constexpr float drawScale = 4.656612873077393e-10f;

inline double Uniform(std::int32_t r) { return r * static_cast<double>(drawScale); }

// The acceptance probability p = 1 / (1 + exp(x)) of a noisy rule, for the
// exponent x = -beta * dU.
inline double PFromExponent(double x) { return 1.0 / (1.0 + std::exp(x)); }

// The neighbours of (i, j) through the wrap tables: right, below, left, above.
template <class Lattice>
std::array<int, 4> Neighbours(const Lattice& lattice, int i, int j) {
  return {lattice(lattice.NextIndex[i], j), lattice(i, lattice.NextIndex[j]),
          lattice(lattice.PrevIndex[i], j), lattice(i, lattice.PrevIndex[j])};
}

template <class F>
void CoordinationUpdate(F& frame, const std::array<double, 8>& payoffTable, double beta) {
  const int L = frame.Side();
  auto& lattice = frame.lattice;
  const std::int32_t r1 = frame.NextRandom();
  const int i = r1 % L;
  const std::int32_t r2 = frame.NextRandom();
  const int j = r2 % L;
  const int s = lattice(i, j);
  const int t = 1 - s;
  const int h = (i + j) % 2;
  double us = 0.0;
  double ut = 0.0;
  const auto neighbours = Neighbours(lattice, i, j);
  for (int b : neighbours) {
    us = us + payoffTable[4 * h + 2 * s + b];
    ut = ut + payoffTable[4 * h + 2 * t + b];
  }
  const double deltaU = ut - us;
  const double x = -beta * deltaU;
  const double p = 1.0 / (1.0 + std::exp(x));
  const std::int32_t r3 = frame.NextRandom();
  const double u = Uniform(r3);
  if (u < p) {
    lattice(i, j) = static_cast<std::int16_t>(t);
    if (i < frame.ViewSide() && j < frame.ViewSide()) frame.PaintCell(i, j, t);
  }
}

}  // namespace lattice::oracle

namespace lattice::oracle {

// The seeding of the random table, literally: the minimal standard
// generator on doubles, x <- fmod(x * 16807, 2^31 - 1), from the seed.
template <class Table>
void SeedRandomTable(Table& table, std::int32_t seed) {
  double x = seed;
  for (auto& entry : table) {
    x = std::fmod(x * 16807.0, 2147483647.0);
    entry = static_cast<std::int32_t>(x);
  }
}

// The start sequence's layout, literally: i outer, j inner, one site at a
// time, painted where it is in view. `initial` yields a site's code.
template <class F, class Initial>
void LayOut(F& frame, Initial initial) {
  frame.random.SeedRandomTable(2593);
  frame.lattice.FillWrapTables();
  for (int i = 0; i < frame.Side(); ++i) {
    for (int j = 0; j < frame.Side(); ++j) {
      const int s = initial(frame);
      frame.lattice(i, j) = static_cast<std::int16_t>(s);
      if (i < frame.ViewSide() && j < frame.ViewSide()) frame.PaintCell(i, j, s);
    }
  }
}

// Coordination game: C by the lowest bit of one draw, or (mostly D) C when
// the second of two draws gives u < 0.01.
template <class F>
int CoordinationInitial(F& frame, bool mostlyD) {
  if (!mostlyD) return frame.NextRandom() % 2;
  frame.NextRandom();
  return Uniform(frame.NextRandom()) < 0.01 ? 1 : 0;
}

}  // namespace lattice::oracle

namespace lattice::oracle {

// Hawk-Dove; `logit` false is the strict-improvement rule.
template <class F>
void HawkDoveUpdate(F& frame, const std::array<double, 4>& payoffTable, bool logit, double beta) {
  const int L = frame.Side();
  auto& lattice = frame.lattice;
  const int i = frame.NextRandom() % L;
  const int j = frame.NextRandom() % L;
  const int s = lattice(i, j);
  const int t = 1 - s;
  double us = 0.0;
  double ut = 0.0;
  const auto neighbours = Neighbours(lattice, i, j);
  for (int n : neighbours) {
    us = us + payoffTable[2 * s + n];
    ut = ut + payoffTable[2 * t + n];
  }
  const double deltaU = ut - us;
  bool switches = false;
  if (logit) {
    const double p = 1.0 / (1.0 + std::exp(-beta * deltaU));
    switches = Uniform(frame.NextRandom()) < p;
  } else if (deltaU > 0) {
    switches = Uniform(frame.NextRandom()) < 1.0;
  }
  if (switches) {
    lattice(i, j) = static_cast<std::int16_t>(t);
    if (i < frame.ViewSide() && j < frame.ViewSide()) frame.PaintCell(i, j, t);
  }
}

template <class F>
void PottsCyclicUpdate(F& frame, const std::array<double, 9>& payoffTable, double beta) {
  const int L = frame.Side();
  auto& lattice = frame.lattice;
  const int i = frame.NextRandom() % L;
  const int j = frame.NextRandom() % L;
  const int s = lattice(i, j);
  const int b = frame.NextRandom() % 2;
  const int t = (s + b + 1) % 3;
  double us = 0.0;
  double ut = 0.0;
  const auto neighbours = Neighbours(lattice, i, j);
  for (int n : neighbours) {
    us = us + payoffTable[3 * s + n];
    ut = ut + payoffTable[3 * t + n];
  }
  const double deltaU = ut - us;
  const double x = -deltaU * beta;
  const double p = 1.0 / (1.0 + std::exp(x));
  if (Uniform(frame.NextRandom()) < p) {
    lattice(i, j) = static_cast<std::int16_t>(t);
    if (i < frame.ViewSide() && j < frame.ViewSide()) frame.PaintCell(i, j, t);
  }
}

template <class F>
void PairCoordinationUpdate(F& frame, const std::array<std::array<double, 4>, 4>& payoffTable,
                            double logitFactor) {
  const int L = frame.Side();
  auto& lattice = frame.lattice;
  const int i = frame.NextRandom() % L;
  const int j = frame.NextRandom() % L;
  double u0 = 0.0;
  double u1 = 0.0;
  const auto neighbours = Neighbours(lattice, i, j);
  for (int n : neighbours) {
    if (n > 1) n = 2;
    u0 = u0 + payoffTable[0][n];
    u1 = u1 + payoffTable[1][n];
  }
  const double w0 = std::exp(logitFactor * u0);
  const double w1 = std::exp(logitFactor * u1);
  const double wN = std::exp(logitFactor * 0.0);
  const double w = (w0 + w1) + 2 * wN;
  const double p0 = w0 / w;
  const double p01 = p0 + w1 / w;
  const int candidate = 2 + frame.NextRandom() % 2;
  const double u = Uniform(frame.NextRandom());
  const int next = u < p0 ? 0 : (u < p01 ? 1 : candidate);
  lattice(i, j) = static_cast<std::int16_t>(next);
  if (i < frame.ViewSide() && j < frame.ViewSide()) frame.PaintCell(i, j, next);
}

}  // namespace lattice::oracle
