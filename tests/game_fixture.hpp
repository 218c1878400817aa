// SPDX-License-Identifier: MIT
#pragma once

// The side-by-side run of GameModel against the literal rules of
// game_oracle.hpp, for one rule x neighbourhood x number of strategies x
// mutation, on every copy of the sweep the processor runs and on three
// lattice threads where the rule's draws are fixed.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "frame/banded_sweep.hpp"
#include "frame/sweep.hpp"
#include "frame/synchronous_sweep.hpp"
#include "game_oracle.hpp"
#include "models/game_model.hpp"
#include "models/neighbourhoods/neighbourhoods.hpp"

namespace lattice::testing {

// The neighbourhoods' offsets as their descriptions give them, typed in
// apart from models/neighbourhoods: right, below, left, above, then for
// Moore below-right, below-left, above-left, above-right, for the triangular
// lattice above-right and below-left; on the honeycomb lattice right, below,
// left where i + j is even and right, left, above where it is odd.
template <class N>
std::vector<std::array<int, 2>> DescribedOffsets() {
  if constexpr (std::is_same_v<N, neighbourhoods::Honeycomb>) return {{1, 0}, {0, 1}, {-1, 0}};
  std::vector<std::array<int, 2>> offsets{{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  if constexpr (std::is_same_v<N, neighbourhoods::Moore>) offsets.insert(offsets.end(), {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}});
  if constexpr (std::is_same_v<N, neighbourhoods::Triangular>) offsets.insert(offsets.end(), {{1, -1}, {-1, 1}});
  return offsets;
}
template <class N>
std::vector<std::array<int, 2>> DescribedOddOffsets() {
  if constexpr (std::is_same_v<N, neighbourhoods::Honeycomb>) return {{1, 0}, {-1, 0}, {0, -1}};
  return {};
}

template <template <class> class Rule, class N, int n, bool mutation>
void ExpectTheGameMatchesItsLiteralRule(int side = 30, int sweeps = 12) {
  using Model = GameModel<Rule, N, n, mutation>;
  using FrameType = Frame<0, 16, 2>;
  const GameParameters game = oracle::TestGame(n, mutation ? 0.03 : 0.0);
  const std::string name = std::string(Model::RuleType::name) + " on " + std::string(N::name) + ", " +
                           std::to_string(n) + " strategies" + (mutation ? ", mutation" : "");
  Model model(game);
  model.SetUpPayoffs();
  ASSERT_EQ(model.Problem(), "") << name;

  auto start = std::make_unique<FrameType>(side);
  model.WritePalette(start->view.palette);
  oracle::LayOut(*start, [](FrameType& f) { return f.NextRandom() % n; });

  oracle::LiteralGame literal{Model::RuleType::name, DescribedOffsets<N>(), DescribedOddOffsets<N>(), N::ordered, n,
                              game, mutation};
  auto expected = std::make_unique<FrameType>(*start);
  for (long k = 0; k < long(sweeps) * side * side; ++k) literal.Update(*expected);
  EXPECT_GT(literal.writes, side * side / 4) << name << ": too few changes to show anything";

  const auto expectSame = [&](FrameType& other, const std::string& which) {
    EXPECT_TRUE(other.lattice.Codes() == expected->lattice.Codes()) << which;
    EXPECT_EQ(other.random.DrawCounter(), expected->random.DrawCounter()) << which;
    auto rebuilt = std::make_unique<FrameType>(other);
    BuildKeys<typename Model::Keys>(*rebuilt);
    EXPECT_TRUE(other.keys == rebuilt->keys) << which << ": patched keys";
    other.view.BringUpToDate(other.lattice);
    const std::size_t pixels = std::size_t(other.view.PixelSide()) * std::size_t(other.view.PixelSide());
    EXPECT_TRUE(std::equal(other.view.Pixels(), other.view.Pixels() + pixels, expected->view.Pixels())) << which;
    auto otherRandom = other.random;
    auto expectedRandom = expected->random;
    for (int draw = 0; draw < RandomSource::ringSize; ++draw) {
      ASSERT_EQ(otherRandom.NextRandom(), expectedRandom.NextRandom()) << which << ", draw " << draw;
    }
  };
  for (const SweepCopy copy : {SweepCopy::generic, SweepCopy::avx2, SweepCopy::avx512}) {
    if (copy > WidestSweepCopy()) continue;
    const std::string which = name + ", copy " + std::to_string(int(copy));
    for (const bool prefetch : {false, true}) {
      auto engine = std::make_unique<FrameType>(*start);
      for (int sweep = 0; sweep < sweeps; ++sweep) {
        if (prefetch) {
          SweepIn<true, true>(copy, model, *engine);
        } else {
          SweepIn<true, false>(copy, model, *engine);
        }
      }
      expectSame(*engine, which + (prefetch ? ", prefetching" : ""));
    }
    if constexpr (Model::drawsPerUpdate != varyingDraws) {
      auto banded = std::make_unique<FrameType>(*start);
      LatticeTeam team(3, side, Model::drawsPerUpdate);
      for (int sweep = 0; sweep < sweeps; ++sweep) BandedSweep<true>(model, *banded, team, copy);
      expectSame(*banded, which + ", on three threads");
    }
  }
}

// The same with synchronous updating: every site at once, in the order i
// outer, j inner, from the previous sweep's lattice (one copy of the sweep,
// on one thread).
template <template <class> class Rule, class N, int n, bool mutation>
void ExpectTheSynchronousGameMatchesItsLiteralRule(int side = 30, int sweeps = 12) {
  using Model = GameModel<Rule, N, n, mutation>;
  using FrameType = Frame<0, 16, 2>;
  const GameParameters game = oracle::TestGame(n, mutation ? 0.03 : 0.0);
  const std::string name = std::string(Model::RuleType::name) + " on " + std::string(N::name) + ", " +
                           std::to_string(n) + " strategies, synchronous" + (mutation ? ", mutation" : "");
  Model model(game);
  model.SetUpPayoffs();

  auto expected = std::make_unique<FrameType>(side);
  model.WritePalette(expected->view.palette);
  oracle::LayOut(*expected, [](FrameType& f) { return f.NextRandom() % n; });
  auto engine = std::make_unique<FrameType>(*expected);

  oracle::LiteralGame literal{Model::RuleType::name, DescribedOffsets<N>(), DescribedOddOffsets<N>(), N::ordered, n,
                              game, mutation};
  for (int sweep = 0; sweep < sweeps; ++sweep) literal.SynchronousSweep(*expected);
  EXPECT_GT(literal.writes, side * side / 4) << name << ": too few changes to show anything";

  decltype(FrameType::lattice) previous(side);
  for (int sweep = 0; sweep < sweeps; ++sweep) SynchronousSweep(model, *engine, previous);
  EXPECT_TRUE(engine->lattice.Codes() == expected->lattice.Codes()) << name;
  EXPECT_EQ(engine->random.DrawCounter(), expected->random.DrawCounter()) << name;
  engine->view.BringUpToDate(engine->lattice);
  const std::size_t pixels = std::size_t(engine->view.PixelSide()) * std::size_t(engine->view.PixelSide());
  EXPECT_TRUE(std::equal(engine->view.Pixels(), engine->view.Pixels() + pixels, expected->view.Pixels())) << name;
}

// Every neighbourhood with two and three strategies, and mutation on von
// Neumann with two and on Moore with three; synchronous on each
// neighbourhood, with mutation on Moore.
template <template <class> class Rule>
void ExpectEveryLatticeMatchesTheLiteralRule() {
  ExpectTheSynchronousGameMatchesItsLiteralRule<Rule, neighbourhoods::VonNeumann, 2, false>();
  ExpectTheSynchronousGameMatchesItsLiteralRule<Rule, neighbourhoods::Moore, 2, false>();
  ExpectTheSynchronousGameMatchesItsLiteralRule<Rule, neighbourhoods::Triangular, 3, false>();
  ExpectTheSynchronousGameMatchesItsLiteralRule<Rule, neighbourhoods::Moore, 3, true>();
  ExpectTheGameMatchesItsLiteralRule<Rule, neighbourhoods::VonNeumann, 2, false>();
  ExpectTheGameMatchesItsLiteralRule<Rule, neighbourhoods::VonNeumann, 3, false>();
  ExpectTheGameMatchesItsLiteralRule<Rule, neighbourhoods::Moore, 2, false>();
  ExpectTheGameMatchesItsLiteralRule<Rule, neighbourhoods::Moore, 3, false>();
  ExpectTheGameMatchesItsLiteralRule<Rule, neighbourhoods::Triangular, 2, false>();
  ExpectTheGameMatchesItsLiteralRule<Rule, neighbourhoods::Triangular, 3, false>();
  ExpectTheGameMatchesItsLiteralRule<Rule, neighbourhoods::VonNeumann, 2, true>();
  ExpectTheGameMatchesItsLiteralRule<Rule, neighbourhoods::Moore, 3, true>();
}

// Four to eight strategies, where the keys no longer fit a byte and the
// payoffs are summed from the codes around each site: each number of
// strategies on some neighbourhood, every neighbourhood with four and with
// eight, mutation, and synchronous updating.
template <template <class> class Rule>
void ExpectMoreStrategiesMatchTheLiteralRule() {
  ExpectTheSynchronousGameMatchesItsLiteralRule<Rule, neighbourhoods::VonNeumann, 5, false>();
  ExpectTheSynchronousGameMatchesItsLiteralRule<Rule, neighbourhoods::Moore, 8, true>();
  ExpectTheGameMatchesItsLiteralRule<Rule, neighbourhoods::VonNeumann, 4, false>();
  ExpectTheGameMatchesItsLiteralRule<Rule, neighbourhoods::VonNeumann, 8, false>();
  ExpectTheGameMatchesItsLiteralRule<Rule, neighbourhoods::Moore, 4, false>();
  ExpectTheGameMatchesItsLiteralRule<Rule, neighbourhoods::Moore, 7, false>();
  ExpectTheGameMatchesItsLiteralRule<Rule, neighbourhoods::Triangular, 6, false>();
  ExpectTheGameMatchesItsLiteralRule<Rule, neighbourhoods::Triangular, 8, false>();
  ExpectTheGameMatchesItsLiteralRule<Rule, neighbourhoods::VonNeumann, 6, true>();
  ExpectTheGameMatchesItsLiteralRule<Rule, neighbourhoods::Triangular, 5, true>();
}

// The honeycomb lattice: two to four strategies in tabled keys, five and
// eight summed from the codes, mutation, and synchronous updating.
template <template <class> class Rule>
void ExpectTheHoneycombMatchesTheLiteralRule() {
  ExpectTheSynchronousGameMatchesItsLiteralRule<Rule, neighbourhoods::Honeycomb, 2, false>();
  ExpectTheSynchronousGameMatchesItsLiteralRule<Rule, neighbourhoods::Honeycomb, 5, true>();
  ExpectTheGameMatchesItsLiteralRule<Rule, neighbourhoods::Honeycomb, 2, false>();
  ExpectTheGameMatchesItsLiteralRule<Rule, neighbourhoods::Honeycomb, 3, false>();
  ExpectTheGameMatchesItsLiteralRule<Rule, neighbourhoods::Honeycomb, 4, false>();
  ExpectTheGameMatchesItsLiteralRule<Rule, neighbourhoods::Honeycomb, 5, false>();
  ExpectTheGameMatchesItsLiteralRule<Rule, neighbourhoods::Honeycomb, 8, false>();
  ExpectTheGameMatchesItsLiteralRule<Rule, neighbourhoods::Honeycomb, 3, true>();
  ExpectTheGameMatchesItsLiteralRule<Rule, neighbourhoods::Honeycomb, 8, true>();
}

}  // namespace lattice::testing
