// SPDX-License-Identifier: MIT
// One lattice swept on several threads: the lattice, the draws, the picture
// and the observables are those of one thread, for every program with a
// fixed number of draws per update, on sides that split evenly and unevenly.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "experiment/observables.hpp"
#include "frame/banded_sweep.hpp"
#include "frame/host.hpp"
#include "frame/simulation.hpp"
#include "on_cores.hpp"
#include "programs/catalog.hpp"

namespace lattice {
namespace {

struct Outcome {
  std::vector<std::int16_t> codes;
  std::vector<std::uint32_t> picture;
  std::uint64_t draws = 0;
  experiment::Observation observation;
  int threads = 0;
};

// Lays out program's lattice of side L (0: its own, fixed when it is
// compiled) with `seed`, sweeps `sweeps` times on `threads` threads, then
// changes its first live value and sweeps twice more.
Outcome RunOn(const ProgramEntry& program, int L, int threads, int sweeps, std::int32_t seed) {
  SilentHost host;
  RunSettings settings;
  for (std::size_t k = 0; k < program.parameters.size(); ++k) settings.values[k] = program.parameters[k].value;
  settings.side = L;
  auto simulation = program.createWith(host, settings);
  simulation->SetSeed(seed);
  simulation->SetLatticeThreads(threads);
  simulation->LayOut();
  simulation->Sweeps(sweeps);
  ParameterValues changed = settings.values;
  changed[0] *= 1.5;
  simulation->SetParameterValues(changed);
  simulation->Sweeps(2);
  Outcome o;
  const std::size_t sites = std::size_t(simulation->LatticeSide()) * std::size_t(simulation->LatticeSide());
  o.codes.assign(simulation->CodeData(), simulation->CodeData() + sites);
  const std::size_t pixels = std::size_t(simulation->PixelSide()) * std::size_t(simulation->PixelSide());
  o.picture.assign(simulation->ViewPixels(), simulation->ViewPixels() + pixels);
  o.draws = simulation->DrawsMade();
  o.observation = experiment::Observe(*simulation);
  o.threads = simulation->LatticeThreads();
  return o;
}

TEST(LatticeThreads, SweepExactlyAsOneThreadForEveryProgramThreadCountAndSide) {
  struct Case {
    int L;
    int sweeps;
  };
  // Sides that split into equal bands and into unequal ones, an odd side,
  // bands of three rows (24 / 8), a side past one chunk of updates, and the
  // program's own side, whose lattice has its side fixed when compiled.
  const Case cases[] = {{24, 4}, {25, 4}, {64, 3}, {101, 2}, {400, 1}, {0, 1}};
  for (const ProgramEntry& program : programs::Catalog()) {
    for (const Case& c : cases) {
      const Outcome one = RunOn(program, c.L, 1, c.sweeps, 2593 + c.L);
      for (int threads : {2, 3, 8}) {
        SCOPED_TRACE(::testing::Message() << program.name << ", L = " << (c.L ? std::to_string(c.L) : "its own")
                                        << ", " << threads << " threads");
        const Outcome many = RunOn(program, c.L, threads, c.sweeps, 2593 + c.L);
        EXPECT_EQ(many.threads, program.name == "hawkdove-improve" ? 1 : threads);
        EXPECT_TRUE(many.codes == one.codes);
        EXPECT_TRUE(many.picture == one.picture);
        EXPECT_EQ(many.draws, one.draws);
        EXPECT_EQ(many.observation.densities, one.observation.densities);
        EXPECT_EQ(many.observation.interface, one.observation.interface);
        EXPECT_EQ(many.observation.payoff, one.observation.payoff);
      }
    }
  }
}

// More members than cores: still the one thread's lattice. The runner
// never asks for more members than the cores it may use; a team made so
// by hand gives its sweeps up once their time is spent, and the caller
// makes the rest, and then sweeps alone: on a small lattice, and on one
// of more than a chunk of updates.
TEST(LatticeThreads, SweepExactlyAsOneThreadOnFewerCoresThanThreads) {
  const ProgramEntry& program = *programs::FindProgram("coordgame-b");
  for (const int L : {64, 400}) {
    SCOPED_TRACE(::testing::Message() << "L = " << L);
    const Outcome one = RunOn(program, L, 1, 2, 2593);
    Outcome many;
    if (!OnCores(1, [&] { many = RunOn(program, L, 6, 2, 2593); })) GTEST_SKIP() << "no affinity mask to narrow";
    EXPECT_EQ(many.threads, 6);
    EXPECT_TRUE(many.codes == one.codes);
    EXPECT_TRUE(many.picture == one.picture);
    EXPECT_EQ(many.draws, one.draws);
  }
}

// A banded sweep given up part way, by its members at an update or by its
// time running out, and made to its end by the caller alone: the lattice,
// keys, draw counter and draws to come of the sweep on one thread, and the
// team sweeps on afterwards. Sides of one chunk of updates and of two,
// where the bands stop in different chunks.
template <class P>
void ExpectGivenUpSweepsAsOneThread() {
  using Clock = LatticeTeam::Clock;
  using FrameType = typename ProgramSimulation<P, true>::FrameType;
  struct Case {
    int side;
    int threads;
    std::int64_t from;  // the first update at which the members give up
    bool outOfTime;     // or with the deadline past
  };
  const Case cases[] = {{25, 2, 0, false},     {25, 3, 300, false},     {25, 5, 600, false},  {25, 3, 0, true},
                        {300, 2, 1, false},    {300, 3, 65535, false},  {300, 5, 70000, false},
                        {300, 4, 89000, false}, {300, 6, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << P::name << ", L = " << c.side << ", " << c.threads << " threads, from "
                                      << c.from << (c.outOfTime ? ", out of time" : ""));
    SilentHost host;
    ProgramSimulation<P, true> simulation(host, P::parameters, c.side);
    simulation.LayOut();
    simulation.Sweeps(1);
    typename P::Model model(P::parameters);
    model.SetUpPayoffs();
    auto alone = std::make_unique<FrameType>(simulation.GetFrame());
    auto banded = std::make_unique<FrameType>(simulation.GetFrame());
    LatticeTeam team(c.threads, c.side, P::Model::drawsPerUpdate);
    for (int sweep = 0; sweep < 2; ++sweep) {
      // A second of budget too, so that a machine with no core to spare
      // for the members ends the sweep all the same.
      if (c.outOfTime) {
        team.GiveUpAt(Clock::now());
      } else {
        team.GiveUpAt(Clock::now() + std::chrono::seconds(1), c.from);
      }
      Sweep<true>(model, *alone);
      const bool gaveUp = BandedSweep<true>(model, *banded, team);
      if (!c.outOfTime) {
        EXPECT_TRUE(gaveUp) << "sweep " << sweep;
      }
    }
    team.GiveUpAt(Clock::time_point::max());
    Sweep<true>(model, *alone);
    EXPECT_FALSE(BandedSweep<true>(model, *banded, team)) << "with no budget to keep";
    EXPECT_TRUE(banded->lattice.Codes() == alone->lattice.Codes());
    EXPECT_TRUE(banded->keys == alone->keys);
    EXPECT_EQ(banded->random.DrawCounter(), alone->random.DrawCounter());
    auto bandedRandom = banded->random;
    auto aloneRandom = alone->random;
    for (int draw = 0; draw < RandomSource::ringSize; ++draw) {
      ASSERT_EQ(bandedRandom.NextRandom(), aloneRandom.NextRandom()) << "draw " << draw;
    }
  }
}

TEST(LatticeThreads, SweepGivenUpIsMadeToItsEndExactlyAsOneThread) {
  programs::ForEachProgram([]<class P>() {
    if constexpr (P::Model::drawsPerUpdate != varyingDraws) ExpectGivenUpSweepsAsOneThread<P>();
  });
}

// The pace of a team of eight: its budget, and after each sweep whether the
// next is made alone and on how many bands the next banded one is.
TEST(LatticeThreads, PaceBacksOffFromBandsThatDoNotPayAndComesBack) {
  using Pace = LatticeTeam::Pace;
  using ms = std::chrono::milliseconds;
  constexpr int threads = 8;
  Pace pace;
  EXPECT_FALSE(pace.Alone()) << "the first sweep tries the bands";
  EXPECT_EQ(pace.Budget(ms(7)), ms(7)) << "no sweep alone timed yet";
  struct Step {
    bool alone;   // the sweep is made alone, or on the bands
    int took;     // milliseconds
    bool gaveUp;  // a banded sweep given up
    int bands;    // the bands the pace returns
    bool next;    // whether the next is alone
  };
  const Step steps[] = {
      {false, 9, true, 8, true},    // given up on the estimate: one sweep alone, every band again
      {true, 10, false, 8, false},  // the budget is now 5 ms
      {false, 9, true, 4, true},    // given up: one sweep alone, then half the bands
      {true, 10, false, 4, false},
      {false, 10, false, 2, true},  // no faster than alone: two sweeps alone
      {true, 10, false, 2, true},  {true, 10, false, 2, false},
      {false, 6, true, 1, true},    // given up again: four alone
      {true, 10, false, 1, true},  {true, 10, false, 1, true},   {true, 10, false, 1, true},
      {true, 10, false, 1, false},
      {false, 4, false, 1, false},  // faster: the bands stay, and the count of sweeps alone starts again
      {false, 12, true, 0, true},   // one sweep alone
  };
  int bands = threads;
  for (std::size_t k = 0; k < std::size(steps); ++k) {
    const Step& step = steps[k];
    SCOPED_TRACE(::testing::Message() << "step " << k);
    ASSERT_EQ(pace.Alone(), step.alone);
    const int returned = step.alone ? pace.SweptAlone(ms(step.took), bands, threads)
                                    : pace.SweptBanded(ms(step.took), step.gaveUp, bands);
    EXPECT_EQ(returned, step.bands);
    EXPECT_EQ(pace.Alone(), step.next);
    bands = returned;
  }
  EXPECT_EQ(pace.Counts().banded, 6);
  EXPECT_EQ(pace.Counts().givenUp, 4);
  EXPECT_EQ(pace.Counts().alone, 8);
  EXPECT_EQ(pace.Budget(ms(7)), ms(5)) << "half the last sweep alone";
  // Banded sweeps that pay, until one is made alone to time the lattice
  // again, after which every band tries again.
  EXPECT_EQ(pace.SweptAlone(ms(10), 2, threads), 2);
  int banded = 0;
  for (; !pace.Alone() && banded < 1000; ++banded) pace.SweptBanded(ms(3), false, 2);
  EXPECT_EQ(banded, Pace::retimeEvery - 6) << "six banded sweeps counted before";
  EXPECT_EQ(pace.SweptAlone(ms(10), 2, threads), threads);
  EXPECT_FALSE(pace.Alone());
}

TEST(LatticeThreads, AreFewerWhereBandsWouldBeThinnerThanThreeRows) {
  SilentHost host;
  const ProgramEntry& program = *programs::FindProgram("coordgame-a");
  RunSettings settings;
  for (std::size_t k = 0; k < program.parameters.size(); ++k) settings.values[k] = program.parameters[k].value;
  settings.side = 10;
  auto simulation = program.createWith(host, settings);
  simulation->SetLatticeThreads(8);
  EXPECT_EQ(simulation->LatticeThreads(), 3) << "three bands of three or four rows";
  simulation->SetLatticeThreads(1);
  EXPECT_EQ(simulation->LatticeThreads(), 1);
  settings.side = 5;
  simulation = program.createWith(host, settings);
  simulation->SetLatticeThreads(4);
  EXPECT_EQ(simulation->LatticeThreads(), 1) << "a side of 5 has room for one band of three rows";
}

}  // namespace
}  // namespace lattice
