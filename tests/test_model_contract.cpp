// SPDX-License-Identifier: MIT
// The contract between the frame and a model: what the concept refuses, the
// neighbourhood keys, the check of every blocked update's draws, and every
// program's update against its literal one.

#include "frame/model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "frame/banded_sweep.hpp"
#include "frame/simulation.hpp"
#include "frame/sweep.hpp"
#include "model_fixture.hpp"
#include "programs/catalog.hpp"

namespace lattice {
namespace {

using SmallFrame = Frame<8, 4, 2>;

// A model that meets the contract; the variants below each break one rule.
template <int strategies = 2, int draws = 3, bool siteFirst = true>
struct ToyModel {
  struct Parameters {};
  static constexpr int strategyCount = strategies;
  static constexpr std::array<std::string_view, strategies> strategyNames{};
  static constexpr int drawsPerUpdate = draws;
  static constexpr int mostDraws = 3;
  using Keys = CodeKeys<2>;
  static constexpr bool canFreeze = false;
  double Payoff(int, int) const { return 0; }
  explicit ToyModel(const Parameters&) {}
  void SetUpPayoffs() {}
  static void WritePalette(Palette&) {}
  template <class F>
  int InitialStrategy(F& frame) const {
    return frame.NextRandom() & 1;
  }
  // Takes its site and `drawsPerUpdate - 2` further draws, unless siteFirst is
  // false (a draw before the site) or draws is a lie (`taken` differs).
  template <class F>
  void ElementaryUpdate(F& frame) const {
    if constexpr (!siteFirst) frame.NextRandom();
    frame.DrawSite();
    for (int k = siteFirst ? 2 : 3; k < taken; ++k) frame.NextRandom();
  }
  int taken = draws;
};

static_assert(LatticeModel<ToyModel<>, SmallFrame>);
static_assert(LatticeModel<ToyModel<2, varyingDraws>, SmallFrame>);
static_assert(LatticeModel<ToyModel<paletteSize>, SmallFrame>, "as many codes as the palette has");
static_assert(!LatticeModel<ToyModel<paletteSize + 1>, SmallFrame>, "more codes than the palette has");
static_assert(!LatticeModel<ToyModel<0>, SmallFrame>, "no codes at all");
static_assert(!LatticeModel<ToyModel<2, 0>, SmallFrame>, "0 is not a number of draws");
static_assert(!LatticeModel<ToyModel<2, 1>, SmallFrame>, "the site alone takes two");
static_assert(!LatticeModel<ToyModel<2, 472>, SmallFrame>, "longer than a block");
static_assert(!LatticeModel<int, SmallFrame>);

TEST(NeighbourhoodTable, KeysAndNeighbourhoodsCorrespondOneToOne) {
  using Table = NeighbourhoodTable<int, 3, 6>;
  for (int key = 0; key < Table::size; ++key) {
    ASSERT_EQ(Table::Key(Table::PrefixOf(key), Table::NeighboursOf(key)), key);
  }
  // Right is the most significant neighbour digit, above the least.
  EXPECT_EQ(Table::Key(0, {1, 0, 0, 0}), 27);
  EXPECT_EQ(Table::Key(0, {0, 0, 0, 1}), 1);
  EXPECT_EQ(Table::Key(5, {2, 2, 2, 2}), Table::size - 1);

  Table table;
  table.Fill([](int prefix, const NeighbourCodes& n) { return prefix * 10000 + n[0] * 1000 + n[3]; });
  EXPECT_EQ(table.At(4, {2, 1, 0, 1}), 42001);
}

TEST(CheckedSweep, FindsAnUpdateThatBreaksTheDrawOrder) {
  struct Case {
    const char* what;
    std::function<void(SmallFrame&)> sweep;
  };
  const Case cases[] = {
      {"one draw too few",
       [](SmallFrame& f) {
         ToyModel<> model{{}};
         model.taken = 2;
         Sweep<true>(model, f);
       }},
      {"one draw too many",
       [](SmallFrame& f) {
         ToyModel<> model{{}};
         model.taken = 4;
         Sweep<true>(model, f);
       }},
      {"a draw before the site", [](SmallFrame& f) {
         ToyModel<2, 3, false> model{{}};
         Sweep<true>(model, f);
       }}};
  for (const Case& c : cases) {
    auto frame = std::make_unique<SmallFrame>();
    frame->lattice.FillWrapTables();
    EXPECT_THROW(c.sweep(*frame), DrawOrderError) << c.what;
  }
  auto frame = std::make_unique<SmallFrame>();
  frame->lattice.FillWrapTables();
  ToyModel<> honest{{}};
  EXPECT_NO_THROW(Sweep<true>(honest, *frame));
  EXPECT_EQ(frame->random.DrawCounter(), 3u * 64);
}

// On a lattice team, the member whose update breaks the order may be any
// thread: the sweep throws in the caller all the same, the other members
// give up, and the team sweeps as one thread would afterwards.
TEST(CheckedSweep, ABandedSweepThrowsInTheCallerAndTheTeamGoesOn) {
  for (const int threads : {2, 5}) {
    LatticeTeam team(threads, 8, 3);
    auto frame = std::make_unique<SmallFrame>();
    frame->lattice.FillWrapTables();
    ToyModel<> liar{{}};
    liar.taken = 2;
    EXPECT_THROW(BandedSweep<true>(liar, *frame, team), DrawOrderError) << threads << " threads";

    auto banded = std::make_unique<SmallFrame>();
    auto plain = std::make_unique<SmallFrame>();
    banded->lattice.FillWrapTables();
    plain->lattice.FillWrapTables();
    ToyModel<> honest{{}};
    ASSERT_NO_THROW(BandedSweep<true>(honest, *banded, team)) << threads << " threads";
    Sweep<true>(honest, *plain);
    EXPECT_EQ(banded->random.DrawCounter(), plain->random.DrawCounter()) << threads << " threads";
    EXPECT_TRUE(banded->lattice.Codes() == plain->lattice.Codes()) << threads << " threads";
  }
}

// The draws of every program as its game describes them: per site of the
// layout, and per update (a range where the update draws once more only when
// it switches). The model declares the same count, single updates take it,
// the checked sweep (which holds every update to the declared count) finds
// nothing and changes nothing, and the run loop's sweeps add it up.
TEST(CheckedSweep, EveryProgramTakesTheDrawsItsGameDescribes) {
  struct Case {
    std::string_view program;
    int layoutPerSite;
    int fewest, most;  // per update, the site's two draws included
    int sweeps;        // through the run loop
  };
  const Case cases[] = {
      {"coordgame-a", 1, 3, 3, 2},  {"coordgame-b", 2, 3, 3, 2},    {"coordgame-c", 1, 3, 3, 2},
      {"paircoord4", 1, 4, 4, 2},   {"potts-cyclic", 1, 4, 4, 5},   {"hawkdove-logit", 1, 3, 3, 2},
      {"hawkdove-improve", 1, 2, 3, 2},
  };
  for (const Case& c : cases) EXPECT_NE(programs::FindProgram(c.program), nullptr) << c.program;
  programs::ForEachProgram([&cases]<class P>() {
    const auto row = std::ranges::find(cases, P::name, &Case::program);
    ASSERT_NE(row, std::end(cases)) << P::name << " has no row";
    const Case& c = *row;
    SCOPED_TRACE(P::name);
    EXPECT_EQ(P::Model::drawsPerUpdate, c.fewest == c.most ? c.fewest : varyingDraws);

    testing::ScriptedHost host;
    const auto laidOut = testing::AfterSweeps<P>(host, 0);
    const std::uint64_t sites = std::uint64_t(laidOut->LatticeSide()) * std::uint64_t(laidOut->LatticeSide());
    ASSERT_EQ(laidOut->DrawsMade(), c.layoutPerSite * sites);

    typename P::Model model(P::parameters);
    model.SetUpPayoffs();
    auto single = testing::CopyOfState(*laidOut);
    std::set<std::uint64_t> taken;
    for (int k = 0; k < 5000; ++k) {
      const std::uint64_t before = single->random.DrawsMade();
      model.ElementaryUpdate(*single);
      taken.insert(single->random.DrawsMade() - before);
    }
    EXPECT_EQ(*taken.begin(), std::uint64_t(c.fewest));
    EXPECT_EQ(*taken.rbegin(), std::uint64_t(c.most));

    auto checked = testing::CopyOfState(*laidOut);
    auto plain = testing::CopyOfState(*laidOut);
    ASSERT_NO_THROW(Sweep<true>(model, *checked));
    Sweep<false>(model, *plain);
    EXPECT_TRUE(checked->lattice.Codes() == plain->lattice.Codes());
    EXPECT_EQ(checked->random.DrawsMade(), plain->random.DrawsMade());
    if (c.fewest == c.most) {
      EXPECT_EQ(plain->random.DrawsMade(), (c.layoutPerSite + c.most) * sites);
    }

    testing::ScriptedHost sweptHost;
    const auto swept = testing::AfterSweeps<P>(sweptHost, c.sweeps);
    ASSERT_EQ(sweptHost.sweeps, c.sweeps);
    if (c.fewest == c.most) {
      EXPECT_EQ(swept->DrawsMade(), (c.layoutPerSite + std::uint64_t(c.sweeps) * c.most) * sites);
    } else {
      EXPECT_GE(swept->DrawsMade(), (c.layoutPerSite + std::uint64_t(c.sweeps) * c.fewest) * sites);
      EXPECT_LE(swept->DrawsMade(), (c.layoutPerSite + std::uint64_t(c.sweeps) * c.most) * sites);
    }
  });
}

// Every copy of the sweep this processor runs (generic, AVX2, AVX-512), with
// and without its prefetches, and on three threads, makes the same sweeps:
// the same lattice, keys, draw counter and draws to come. The other tests
// run only the copy the processor picks.
template <class P>
void ExpectEveryCopyOfTheSweepAgrees() {
  testing::ScriptedHost host;
  const auto simulation = testing::AfterSweeps<P>(host, 1);
  typename P::Model model(P::parameters);
  model.SetUpPayoffs();
  auto reference = testing::CopyOfState(*simulation);
  for (int sweep = 0; sweep < 2; ++sweep) SweepIn<true, false>(SweepCopy::generic, model, *reference);
  const auto expectSame = [&reference](const auto& other, const std::string& which) {
    EXPECT_TRUE(other.lattice.Codes() == reference->lattice.Codes()) << which;
    EXPECT_TRUE(other.keys == reference->keys) << which;
    EXPECT_EQ(other.random.DrawCounter(), reference->random.DrawCounter()) << which;
    // Blocks made ahead leave in the ring draws the sequence has not yet
    // reached, so the rings may differ there; every draw to come agrees.
    auto otherRandom = other.random;
    auto referenceRandom = reference->random;
    for (int draw = 0; draw < RandomSource::ringSize; ++draw) {
      ASSERT_EQ(otherRandom.NextRandom(), referenceRandom.NextRandom()) << which << ", draw " << draw;
    }
  };
  for (const SweepCopy copy : {SweepCopy::generic, SweepCopy::avx2, SweepCopy::avx512}) {
    if (copy > WidestSweepCopy()) continue;
    const auto name = std::string(P::name) + ", copy " + std::to_string(int(copy));
    for (const bool prefetch : {false, true}) {
      if (copy == SweepCopy::generic && !prefetch) continue;
      auto other = testing::CopyOfState(*simulation);
      for (int sweep = 0; sweep < 2; ++sweep) {
        if (prefetch) {
          SweepIn<true, true>(copy, model, *other);
        } else {
          SweepIn<true, false>(copy, model, *other);
        }
      }
      expectSame(*other, name + (prefetch ? ", prefetching" : ""));
    }
    // And the copy of the sweep on three threads, where the updates' draws are fixed.
    if constexpr (P::Model::drawsPerUpdate != varyingDraws) {
      auto banded = testing::CopyOfState(*simulation);
      LatticeTeam team(3, banded->Side(), P::Model::drawsPerUpdate);
      for (int sweep = 0; sweep < 2; ++sweep) BandedSweep<true>(model, *banded, team, copy);
      expectSame(*banded, name + ", on three threads");
    }
  }
}

TEST(CheckedSweep, EveryCopyOfTheSweepMakesTheSameSweeps) {
  programs::ForEachProgram([]<class P>() { ExpectEveryCopyOfTheSweepAgrees<P>(); });
}

// The keys a run keeps, patched at every switch, are the keys of its
// lattice: equal to a fresh build after many sweeps.
template <class P>
void ExpectPatchedKeysEqualRebuiltOnes() {
  testing::ScriptedHost host;
  const auto simulation = testing::AfterSweeps<P>(host, 20);
  const auto& kept = simulation->GetFrame();
  ASSERT_TRUE(kept.keysValid) << P::name;
  auto rebuilt = testing::CopyOfState(*simulation);
  BuildKeys<typename P::Model::Keys>(*rebuilt);
  EXPECT_TRUE(kept.keys == rebuilt->keys) << P::name;
  // And the picture, painted only when read, is the lattice's.
  const std::uint32_t* pixels = simulation->ViewPixels();
  const auto& palette = kept.view.palette;
  constexpr int V = ProgramSimulation<P>::FrameType::viewSide;
  constexpr int C = ProgramSimulation<P>::FrameType::cellPixels;
  for (int i = 0; i < V; ++i) {
    for (int j = 0; j < V; ++j) {
      ASSERT_EQ(pixels[(j * C + C - 1) * V * C + i * C], 0xFF000000u | palette[kept.lattice(i, j)])
          << P::name << " site " << i << "," << j;
    }
  }
}

TEST(SiteKeys, PatchedKeysEqualRebuiltOnesInEveryProgram) {
  programs::ForEachProgram([]<class P>() { ExpectPatchedKeysEqualRebuiltOnes<P>(); });
}

// Blocks made ahead, set back and crossing the counter's wrap from 2^32 - 1
// to 0 make exactly the updates of the literal rule.
template <class P>
void ExpectSweepsAcrossTheWrapAgree() {
  testing::ScriptedHost host;
  const auto simulation = testing::AfterSweeps<P>(host, 0);
  auto real = testing::CopyOfState(*simulation);
  auto literal = testing::CopyOfState(*simulation);
  const std::uint32_t nearWrap = 0xFFFFFFFFu - 1000u;
  real->random.SetDrawCounter(nearWrap);
  literal->random.SetDrawCounter(nearWrap);
  typename P::Model model(P::parameters);
  model.SetUpPayoffs();
  constexpr int L = ProgramSimulation<P>::FrameType::latticeSide;
  for (int sweep = 0; sweep < 2; ++sweep) {
    Sweep<true>(model, *real);
    for (int k = 0; k < L * L; ++k) oracle::Literal<P>{}.Update(*literal);
  }
  EXPECT_LT(real->random.DrawCounter(), nearWrap) << P::name << ": the counter has wrapped";
  EXPECT_EQ(real->random.DrawCounter(), literal->random.DrawCounter()) << P::name;
  EXPECT_TRUE(real->lattice.Codes() == literal->lattice.Codes()) << P::name;
}

TEST(CheckedSweep, SweepsAcrossTheCounterWrapMatchTheLiteralRule) {
  programs::ForEachProgram([]<class P>() { ExpectSweepsAcrossTheWrapAgree<P>(); });
}

// Every program's tabulated update makes the literal update's lattices,
// views and draws: over many sweeps of its first Start, and on the lattices
// big enough for a sweep to take a path of its own.
TEST(LiteralUpdate, EveryProgramsTabulatedUpdateMatchesItFromItsFirstStartAndOnBigLattices) {
  struct Case {
    std::string_view program;
    int side;  // 0: the program's own, from its first Start through the run loop
    int sweeps;
    const char* path;
  };
  static_assert(2048 * 2048 >= prefetchVaryingFrom);
  static_assert(600 >= PairCoordination::keyAloneFrom);
  // The layout alone too: the updates that follow, drawing the same numbers,
  // can wash a wrong layout out of the lattice.
  const Case cases[] = {
      {"coordgame-a", 0, 0, "the layout"},
      {"coordgame-b", 0, 0, "the layout"},
      {"coordgame-c", 0, 0, "the layout"},
      {"paircoord4", 0, 0, "the layout"},
      {"potts-cyclic", 0, 0, "the layout"},
      {"hawkdove-logit", 0, 0, "the layout"},
      {"hawkdove-improve", 0, 0, "the layout"},
      {"coordgame-a", 0, 60, "the first Start"},
      {"coordgame-b", 0, 60, "the first Start"},
      {"coordgame-c", 0, 60, "the first Start"},
      {"paircoord4", 0, 60, "the first Start"},
      {"potts-cyclic", 0, 60, "the first Start"},
      {"hawkdove-logit", 0, 60, "the first Start"},
      {"hawkdove-improve", 0, 60, "the first Start"},
      {"hawkdove-improve", 2048, 2, "prefetching the site of every coming draw"},
      {"paircoord4", 600, 3, "reading the key alone where the site and its choice are both neutral"},
  };
  for (const Case& c : cases) EXPECT_NE(programs::FindProgram(c.program), nullptr) << c.program;
  programs::ForEachProgram([&cases]<class P>() {
    int rows = 0;
    for (const Case& c : cases) {
      if (c.program != P::name) continue;
      ++rows;
      SCOPED_TRACE(::testing::Message() << P::name << ", " << c.path << ", L = "
                                        << (c.side ? std::to_string(c.side) : "its own"));
      if (c.side == 0) {
        testing::ExpectTheLiteralUpdateAgrees<P>(c.sweeps);
      } else {
        testing::ExpectTheLiteralUpdateAgreesAtSide<P>(c.side, c.sweeps);
      }
    }
    EXPECT_GT(rows, 0) << P::name << " has no row";
  });
}

TEST(Simulation, CountCodesWantsOneCountPerStrategy) {
  testing::ScriptedHost host;
  const auto simulation = testing::AfterSweeps<programs::PottsCyclicProgram>(host, 0);
  std::array<std::int64_t, 4> counts{};
  EXPECT_THROW(simulation->CountCodes(counts), std::invalid_argument);
  EXPECT_NO_THROW(simulation->CountCodes(std::span(counts).first(3)));
  EXPECT_EQ(counts[0] + counts[1] + counts[2], 320 * 320);
}

}  // namespace
}  // namespace lattice
