#include "experiment/observables.hpp"

#include <array>
#include <cstdint>

namespace lattice::experiment {

Observation Observe(const Simulation& simulation) {
  const int side = simulation.LatticeSide();
  const int strategies = simulation.StrategyCount();
  const std::int16_t* codes = simulation.CodeData();
  // pairs[a][b]: bonds from a site holding a to its right or lower
  // neighbour holding b; every bond of the torus once.
  std::array<std::array<std::int64_t, paletteSize>, paletteSize> pairs{};
  std::array<std::int64_t, 2> hawks{}, sites{};
  for (int i = 0; i < side; ++i) {
    const std::int16_t* column = codes + std::size_t(i) * std::size_t(side);
    const std::int16_t* right = codes + std::size_t(i + 1 == side ? 0 : i + 1) * std::size_t(side);
    for (int j = 0; j < side; ++j) {
      const int a = column[j];
      ++pairs[a][right[j]];
      ++pairs[a][column[j + 1 == side ? 0 : j + 1]];
      const int parity = (i + j) & 1;
      ++sites[parity];
      hawks[parity] += a == 0;
    }
  }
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
