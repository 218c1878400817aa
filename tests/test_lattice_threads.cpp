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
// by hand spins through its waits, a minute on one core at L = 400, so the
// test keeps to a small lattice.
TEST(LatticeThreads, SweepExactlyAsOneThreadOnFewerCoresThanThreads) {
  const ProgramEntry& program = *programs::FindProgram("coordgame-b");
  for (const int L : {64}) {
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
