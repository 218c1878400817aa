// SPDX-License-Identifier: MIT
#include "experiment/observables.hpp"

#include <array>
#include <cstdint>

#include "models/neighbourhoods/neighbourhoods.hpp"

namespace lattice::experiment {

namespace {

using Pairs = std::array<std::array<std::int64_t, paletteSize>, paletteSize>;

// pairs[a][b]: bonds from a site holding a to its right or lower neighbour
// holding b, every bond of the torus once; hawks[p]: sites of parity
// (i + j) & 1 = p holding code 0.
//
// With codes 0 and 1 alone the pairs follow from two sums that vectorise:
// n1, the sites holding 1, and u, the bonds whose ends differ. Every site
// has two bonds out (right, down) and two in (left, up), so the bonds out
// of 1-sites, 2 n1 = pairs[1][1] + pairs[1][0], equal those into them,
// pairs[1][1] + pairs[0][1]: the two unlike kinds are u / 2 each.
void TwoStrategyPairs(const std::int16_t* codes, int side, Pairs& pairs, std::array<std::int64_t, 2>& hawks) {
  std::int64_t ones = 0, unlike = 0;
  std::array<std::int64_t, 2> onesByParity{};
  for (int i = 0; i < side; ++i) {
    const std::int16_t* column = codes + std::size_t(i) * std::size_t(side);
    const std::int16_t* right = codes + std::size_t(i + 1 == side ? 0 : i + 1) * std::size_t(side);
    std::int32_t columnOnes = 0, columnUnlike = 0, evenOnes = 0;
    for (int j = 0; j + 1 < side; ++j) {
      columnOnes += column[j];
      columnUnlike += (column[j] ^ right[j]) + (column[j] ^ column[j + 1]);
      evenOnes += (j & 1) == 0 ? column[j] : 0;
    }
    const int last = side - 1;
    columnOnes += column[last];
    columnUnlike += (column[last] ^ right[last]) + (column[last] ^ column[0]);
    evenOnes += (last & 1) == 0 ? column[last] : 0;
    ones += columnOnes;
    unlike += columnUnlike;
    onesByParity[std::size_t(i & 1)] += evenOnes;
    onesByParity[std::size_t(1 - (i & 1))] += columnOnes - evenOnes;
  }
  const std::int64_t all = std::int64_t(side) * std::int64_t(side);
  pairs[0][1] = pairs[1][0] = unlike / 2;
  pairs[1][1] = 2 * ones - unlike / 2;
  pairs[0][0] = 2 * (all - ones) - unlike / 2;
  const std::array<std::int64_t, 2> sites{(all + 1) / 2, all / 2};
  hawks = {sites[0] - onesByParity[0], sites[1] - onesByParity[1]};
}

// Any codes: the pairs counted one by one, into eight tables so that
// neighbouring sites count into different ones (a run of equal bonds would
// otherwise make each increment wait for the one before).
void ManyStrategyPairs(const std::int16_t* codes, int side, Pairs& pairs, std::array<std::int64_t, 2>& hawks) {
  constexpr int kinds = paletteSize * paletteSize;
  std::array<std::array<std::uint32_t, kinds>, 8> tally{};
  for (int i = 0; i < side; ++i) {
    const std::int16_t* column = codes + std::size_t(i) * std::size_t(side);
    const std::int16_t* right = codes + std::size_t(i + 1 == side ? 0 : i + 1) * std::size_t(side);
    std::array<std::int64_t, 2> columnHawks{};
    for (int j = 0; j < side; ++j) {
      const int a = column[j];
      const int t = j & 3;
      ++tally[std::size_t(t)][std::size_t(a * paletteSize + right[j])];
      ++tally[std::size_t(4 + t)][std::size_t(a * paletteSize + column[j + 1 == side ? 0 : j + 1])];
      columnHawks[std::size_t(j & 1)] += a == 0;
    }
    // Site (i, j) has parity (i + j) & 1.
    hawks[std::size_t(i & 1)] += columnHawks[0];
    hawks[std::size_t(1 - (i & 1))] += columnHawks[1];
  }
  for (const auto& table : tally) {
    for (int k = 0; k < kinds; ++k) pairs[std::size_t(k / paletteSize)][std::size_t(k % paletteSize)] += table[std::size_t(k)];
  }
}

// The pairs over the bonds of neighbourhood N, each bond once: at each site
// its offsets forward (di > 0, or di = 0 and dj > 0), as ForEachBond visits
// them. Every offset stays within the columns i - 1 to i + 1, so a forward
// one is in column i or i + 1; counted into four tables, as
// ManyStrategyPairs counts, so that neighbouring sites do not wait on one.
template <class N>
void NeighbourhoodPairs(const std::int16_t* codes, int side, Pairs& pairs) {
  constexpr int kinds = paletteSize * paletteSize;
  std::array<std::array<std::uint32_t, kinds>, 4> tally{};
  for (int i = 0; i < side; ++i) {
    const std::int16_t* column = codes + std::size_t(i) * std::size_t(side);
    const std::int16_t* right = codes + std::size_t(i + 1 == side ? 0 : i + 1) * std::size_t(side);
    for (int j = 0; j < side; ++j) {
      const int above = j == 0 ? side - 1 : j - 1, below = j + 1 == side ? 0 : j + 1;
      auto& table = tally[std::size_t(j & 3)];
      const int own = column[j] * paletteSize;
      for (const Offset d : OffsetsOfParity<N>(OddSite(i, j))) {
        if (!(d.di > 0 || (d.di == 0 && d.dj > 0))) continue;
        const std::int16_t* other = d.di == 0 ? column : right;
        ++table[std::size_t(own + other[d.dj == 0 ? j : d.dj > 0 ? below : above])];
      }
    }
  }
  for (const auto& table : tally) {
    for (int k = 0; k < kinds; ++k) pairs[std::size_t(k / paletteSize)][std::size_t(k % paletteSize)] += table[std::size_t(k)];
  }
}

// A game's lattice on any neighbourhood but von Neumann's: the densities
// from the codes themselves (a honeycomb site has two bonds forward or one,
// by parity), the rest from the neighbourhood's bonds.
template <class N>
Observation ObserveBonds(const Simulation& simulation, bool selfInteraction) {
  const int side = simulation.LatticeSide();
  const int strategies = simulation.StrategyCount();
  const std::int16_t* codes = simulation.CodeData();
  Pairs pairs{};
  NeighbourhoodPairs<N>(codes, side, pairs);
  std::array<std::int64_t, paletteSize> counts{};
  std::array<std::int64_t, 2> hawks{};
  for (int i = 0; i < side; ++i) {
    for (int j = 0; j < side; ++j) {
      const int a = codes[std::size_t(i) * std::size_t(side) + std::size_t(j)];
      ++counts[std::size_t(a)];
      hawks[std::size_t((i + j) & 1)] += a == 0;
    }
  }
  const std::int64_t all = std::int64_t(side) * std::int64_t(side);
  const std::array<std::int64_t, 2> sites{(all + 1) / 2, all / 2};
  const double n = double(side) * double(side);
  Observation o;
  std::int64_t unlike = 0;
  double payoff = 0;
  for (int a = 0; a < strategies; ++a) {
    // A site playing itself earns its own diagonal entry once.
    if (selfInteraction) payoff += double(counts[std::size_t(a)]) * simulation.Payoff(a, a);
    for (int b = 0; b < strategies; ++b) {
      if (a != b) unlike += pairs[std::size_t(a)][std::size_t(b)];
      payoff += double(pairs[std::size_t(a)][std::size_t(b)]) * (simulation.Payoff(a, b) + simulation.Payoff(b, a));
    }
  }
  for (int a = 0; a < strategies; ++a) o.densities.push_back(double(counts[std::size_t(a)]) / n);
  o.interface = double(unlike) / (neighbourhoods::BondsPerSite<N>() * n);
  o.payoff = payoff / n;
  o.checkerboard = double(hawks[0]) / double(sites[0]) - double(hawks[1]) / double(sites[1]);
  return o;
}

}  // namespace

Observation Observe(const Simulation& simulation, const Runnable& program) {
  const programs::GameEntry* entry = program.GameOf();
  if (!entry) return Observe(simulation);
  const Game& game = entry->GetGame();
  if (game.neighbourhood == neighbourhoods::Moore::name) {
    return ObserveBonds<neighbourhoods::Moore>(simulation, game.selfInteraction);
  }
  if (game.neighbourhood == neighbourhoods::Triangular::name) {
    return ObserveBonds<neighbourhoods::Triangular>(simulation, game.selfInteraction);
  }
  if (game.neighbourhood == neighbourhoods::Honeycomb::name) {
    return ObserveBonds<neighbourhoods::Honeycomb>(simulation, game.selfInteraction);
  }
  return game.selfInteraction ? ObserveBonds<neighbourhoods::VonNeumann>(simulation, true) : Observe(simulation);
}

Observation Observe(const Simulation& simulation) {
  const int side = simulation.LatticeSide();
  const int strategies = simulation.StrategyCount();
  const std::int16_t* codes = simulation.CodeData();
  std::array<std::array<std::int64_t, paletteSize>, paletteSize> pairs{};
  std::array<std::int64_t, 2> hawks{};
  if (strategies == 2) {
    TwoStrategyPairs(codes, side, pairs, hawks);
  } else {
    ManyStrategyPairs(codes, side, pairs, hawks);
  }
  // Sites of even and odd parity: half each, the even ones one more on an odd side.
  const std::int64_t all = std::int64_t(side) * std::int64_t(side);
  const std::array<std::int64_t, 2> sites{(all + 1) / 2, all / 2};
  const double n = double(side) * double(side);
  Observation o;
  std::array<std::int64_t, paletteSize> counts{};
  std::int64_t unlike = 0;
  double payoff = 0;
  for (int a = 0; a < strategies; ++a) {
    for (int b = 0; b < strategies; ++b) {
      counts[a] += pairs[a][b];
      if (a != b) unlike += pairs[a][b];
      // A bond pays both ends: a from b and b from a.
      payoff += double(pairs[a][b]) * (simulation.Payoff(a, b) + simulation.Payoff(b, a));
    }
  }
  for (int a = 0; a < strategies; ++a) o.densities.push_back(double(counts[a]) / 2.0 / n);
  o.interface = double(unlike) / (2.0 * n);
  o.payoff = payoff / n;
  o.checkerboard = double(hawks[0]) / double(sites[0]) - double(hawks[1]) / double(sites[1]);
  return o;
}

bool Uniform(const Simulation& simulation) {
  const std::int16_t* codes = simulation.CodeData();
  const std::size_t count = std::size_t(simulation.LatticeSide()) * std::size_t(simulation.LatticeSide());
  const std::int16_t first = codes[0];
  bool uniform = true;
  for (std::size_t k = 0; k < count; ++k) uniform &= codes[k] == first;
  return uniform;
}

}  // namespace lattice::experiment
