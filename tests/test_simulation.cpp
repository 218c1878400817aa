// SPDX-License-Identifier: MIT
// Run control: the start sequence, the run loop and the three clicks, on a
// scripted host with a virtual clock.

#include "frame/simulation.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "models/coordination_game/coordination_game.hpp"
#include "oracle.hpp"
#include "scripted_host.hpp"

namespace lattice {
namespace {

using testing::Click;
using testing::HostEvent;
using testing::ScriptedHost;

// A small program with the same frame as the big ones: 8 x 8 sites, the 4 x 4
// corner in view, a settle sleep and a short pause.
struct SmallProgram {
  static constexpr FrameConstants constants{8, 4, 2, 10, 1000, PayoffSetUp::onRunLoopEntry};
  using Model = CoordinationGame;
  static constexpr CoordinationParameters parameters{-0.5, 5.0, CoordinationStart::lowestBit};
};
constexpr std::uint32_t layoutDraws = 64;
constexpr std::uint32_t sweepDraws = 3 * 64;

class RunControl : public ::testing::Test {
 protected:
  void SetUp() override { host.Attach(simulation); }
  void Run(std::vector<testing::ScriptedClick> script) {
    host.Script(std::move(script));
    simulation.StartClick();
    EXPECT_TRUE(host.ScriptDone()) << "some scripted clicks never came";
    EXPECT_FALSE(simulation.InRun());
  }
  int Count(HostEvent::Kind kind, int value) const {
    int n = 0;
    for (const HostEvent& e : host.Log()) n += e.kind == kind && e.value == value;
    return n;
  }

  ScriptedHost host;
  ProgramSimulation<SmallProgram> simulation{host};
};

TEST_F(RunControl, StartLaysOutShowsThenSettlesBeforeTheFirstPass) {
  Run({{4, Click::exit}});
  const auto& log = host.Log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0].kind, HostEvent::show);
  EXPECT_EQ(log[0].value, int(ViewMoment::laidOut));
  EXPECT_EQ(log[0].draws, layoutDraws) << "the whole lattice is laid out before it is shown";
  EXPECT_EQ(log[1].kind, HostEvent::sleep);
  EXPECT_EQ(log[1].value, 1000);
  EXPECT_EQ(log[2].kind, HostEvent::messages);
  EXPECT_EQ(log[2].passCounter, 1);
  EXPECT_EQ(host.sweeps, 3);
  EXPECT_EQ(simulation.PassCounter, 4) << "Exit does not advance the pass counter";
  EXPECT_EQ(simulation.DrawCounter(), layoutDraws + 3 * sweepDraws);
  EXPECT_EQ(log.back().kind, HostEvent::show);
  EXPECT_EQ(log.back().value, int(ViewMoment::runEnded));
}

TEST_F(RunControl, StopContinueBeforeTheFirstStartChangesNothingVisible) {
  simulation.StopContinueClick();
  EXPECT_EQ(simulation.Running, 1);
  Run({{3, Click::exit}});
  EXPECT_EQ(host.sweeps, 2);
}

TEST_F(RunControl, StopContinueDuringTheSettleSleepStartsTheRunPaused) {
  // A click made while the lattice is laid out or during the settle sleep
  // waits in the queue until the top of the first pass.
  Run({{1, Click::stopContinue}, {4, Click::exit}});
  EXPECT_EQ(host.sweeps, 0);
  EXPECT_EQ(Count(HostEvent::sleep, 10), 3);
  EXPECT_EQ(simulation.DrawCounter(), layoutDraws) << "a paused pass draws nothing";
  EXPECT_EQ(Count(HostEvent::show, int(ViewMoment::pausing)), 3) << "shown before every pause";
}

TEST_F(RunControl, StopContinuePausesAfterTheSweepAndResumesAfterThePause) {
  Run({{3, Click::stopContinue}, {5, Click::stopContinue}, {7, Click::exit}});
  EXPECT_EQ(host.sweeps, 4);  // passes 1, 2, 5, 6
  EXPECT_EQ(Count(HostEvent::sleep, 10), 2);
  EXPECT_EQ(simulation.Running, 1);
}

TEST_F(RunControl, ExitDuringAPauseEndsTheRunAtTheNextPass) {
  Run({{2, Click::stopContinue}, {9, Click::exit}});
  EXPECT_EQ(host.sweeps, 1);
  EXPECT_EQ(Count(HostEvent::sleep, 10), 7);
  EXPECT_EQ(simulation.PassCounter, 9);
  EXPECT_EQ(simulation.Running, 0) << "a run that ends keeps Running as it was";
}

TEST_F(RunControl, ExitIsALatchThatLaterStartsObey) {
  simulation.ExitClick();  // while idle: no visible effect
  Run({});
  EXPECT_EQ(host.layouts, 1);
  EXPECT_EQ(host.sweeps, 0);
  EXPECT_EQ(simulation.DrawCounter(), layoutDraws);
  EXPECT_EQ(Count(HostEvent::sleep, 1000), 1) << "the settle sleep still passes";
  Run({});
  Run({});
  EXPECT_EQ(host.layouts, 3);
  EXPECT_EQ(host.sweeps, 0) << "no later Start in this process sweeps";
  EXPECT_EQ(simulation.DrawCounter(), 3 * layoutDraws);
  EXPECT_EQ(simulation.ExitRequested, 1);
}

TEST_F(RunControl, TwoQuickStartsLayOutTwiceBeforeAnySweep) {
  Run({{1, Click::start}, {3, Click::exit}});
  EXPECT_EQ(host.layouts, 2);
  const auto& log = host.Log();
  // The second layout continues the draw count, before any sweep.
  EXPECT_EQ(log[0].value, int(ViewMoment::laidOut));
  EXPECT_EQ(log[0].draws, layoutDraws);
  int laidOut = 0;
  for (const HostEvent& e : log) {
    if (e.kind == HostEvent::show && e.value == int(ViewMoment::laidOut) && ++laidOut == 2) {
      EXPECT_EQ(e.draws, 2 * layoutDraws);
    }
  }
  EXPECT_EQ(host.sweeps, 2);
  EXPECT_EQ(simulation.DrawCounter(), 2 * layoutDraws + 2 * sweepDraws);
}

TEST_F(RunControl, StartDuringARunReplacesItWithoutNesting) {
  std::vector<testing::ScriptedClick> script;
  constexpr int restarts = 1000;
  for (int k = 0; k < restarts; ++k) script.push_back({3, Click::start});
  script.push_back({5, Click::exit});
  Run(script);
  EXPECT_EQ(host.maxDepth, 1) << "message handling never reentered";
  EXPECT_EQ(host.layouts, restarts + 1);
  // Each run swept twice before the next Start; the last swept four times.
  EXPECT_EQ(host.sweeps, 2 * restarts + 4);
  EXPECT_EQ(simulation.DrawCounter(),
            (restarts + 1) * layoutDraws + std::uint32_t(2 * restarts + 4) * sweepDraws);
  EXPECT_EQ(simulation.PassCounter, 5);
}

TEST_F(RunControl, ABurstOfQueuedStartsLaysOutEachBeforeAnySweep) {
  std::vector<testing::ScriptedClick> script{{2, Click::start}};
  for (int k = 1; k < 200; ++k) script.push_back({2, Click::start, true});
  script.push_back({3, Click::exit});
  Run(script);
  EXPECT_EQ(host.maxDepth, 1);
  EXPECT_EQ(host.layouts, 201);
  EXPECT_EQ(host.sweeps, 1 + 2);
  EXPECT_EQ(simulation.DrawCounter(), 201 * layoutDraws + 3 * sweepDraws);
}

TEST_F(RunControl, AStartInTheMiddleOfARunBeginsAFreshRunAtTheRunningCount) {
  Run({{3, Click::start}, {4, Click::exit}});
  EXPECT_EQ(host.layouts, 2);
  EXPECT_EQ(host.sweeps, 2 + 3);

  // The same by hand: reseed at the count the second Start came at, lay out,
  // then the new run's three sweeps.
  using FrameType = ProgramSimulation<SmallProgram>::FrameType;
  FrameType expected;
  CoordinationGame model(SmallProgram::parameters);
  model.SetUpPayoffs();
  model.WritePalette(expected.view.palette);
  expected.random.SetDrawCounter(layoutDraws + 2 * sweepDraws);
  oracle::LayOut(expected, [&](FrameType& f) { return model.InitialStrategy(f); });
  for (int k = 0; k < 3 * 64; ++k) model.ElementaryUpdate(expected);
  EXPECT_EQ(simulation.DrawCounter(), expected.random.DrawCounter());
  EXPECT_TRUE(simulation.GetFrame().lattice.Codes() == expected.lattice.Codes());
}

TEST_F(RunControl, APausedRunEndsByItselfAtThePassLimit) {
  Run({{1, Click::stopContinue}});
  EXPECT_EQ(simulation.PassCounter, passLimit + 1);
  EXPECT_EQ(host.sweeps, 0);
  EXPECT_EQ(host.sleeps, passLimit + 1);  // the settle sleep and every pause
  EXPECT_EQ(host.clock, 1000 + std::int64_t(passLimit) * 10) << "83 virtual minutes";
  // StopContinue now has no visible effect until the next Start.
  simulation.StopContinueClick();
  EXPECT_FALSE(simulation.InRun());
}

struct NoSettleProgram {
  static constexpr FrameConstants constants{8, 8, 1, 10, 0, PayoffSetUp::inStartRun};
  using Model = CoordinationGame;
  static constexpr CoordinationParameters parameters{-0.5, 5.0, CoordinationStart::lowestBit};
};

TEST(RunControlWithoutSettle, GoesStraightFromLayoutToTheFirstPass) {
  ScriptedHost host;
  ProgramSimulation<NoSettleProgram> simulation{host};
  host.Attach(simulation);
  host.Script({{2, Click::exit}});
  simulation.StartClick();
  EXPECT_EQ(host.sleeps, 0);
  EXPECT_EQ(host.sweeps, 1);
}

}  // namespace
}  // namespace lattice
