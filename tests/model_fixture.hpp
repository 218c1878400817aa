// SPDX-License-Identifier: MIT
#pragma once

// Helpers for the model tests: a program's simulation after some sweeps of
// its first run, single updates with chosen draws on a chosen neighbourhood,
// and the side-by-side run against the literal update.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <memory>

#include "frame/host.hpp"
#include "frame/simulation.hpp"
#include "frame/sweep.hpp"
#include "literal_programs.hpp"
#include "scripted_host.hpp"

namespace lattice::testing {

// P's simulation after `sweeps` sweeps of the first Start (0: just laid out).
template <class P>
std::unique_ptr<ProgramSimulation<P>> AfterSweeps(ScriptedHost& host, int sweeps) {
  auto simulation = std::make_unique<ProgramSimulation<P>>(host);
  host.Attach(*simulation);
  host.Script({{sweeps + 1, Click::exit}});
  simulation->StartClick();
  return simulation;
}

// A copy of a simulation's frame, to take single updates on.
template <class P>
std::unique_ptr<typename ProgramSimulation<P>::FrameType> CopyOfState(
    const ProgramSimulation<P>& simulation) {
  return std::make_unique<typename ProgramSimulation<P>::FrameType>(simulation.GetFrame());
}

// An empty frame of P with its wrap tables and palette, every site `fill`.
template <class P>
std::unique_ptr<typename ProgramSimulation<P>::FrameType> Blank(int fill = 0) {
  auto frame = std::make_unique<typename ProgramSimulation<P>::FrameType>();
  frame->lattice.FillWrapTables();
  P::Model::WritePalette(frame->view.palette);
  for (int i = 0; i < frame->latticeSide; ++i) {
    for (int j = 0; j < frame->latticeSide; ++j) frame->lattice(i, j) = std::int16_t(fill);
  }
  return frame;
}

// Writes `own` at the site and its neighbours' codes in visiting order:
// right, below, left, above.
template <class F>
void SetNeighbourhood(F& frame, Site site, int own, const std::array<int, 4>& neighbours) {
  auto& l = frame.lattice;
  l(site.i, site.j) = std::int16_t(own);
  l(l.NextIndex[site.i], site.j) = std::int16_t(neighbours[0]);
  l(site.i, l.NextIndex[site.j]) = std::int16_t(neighbours[1]);
  l(l.PrevIndex[site.i], site.j) = std::int16_t(neighbours[2]);
  l(site.i, l.PrevIndex[site.j]) = std::int16_t(neighbours[3]);
}

// One update of `model` at `site`, whose draws after the two of the site are
// `further`. Returns how many draws the update took, the site's two included.
template <class Model, class F>
int UpdateWithDraws(const Model& model, F& frame, Site site, std::initializer_list<std::int32_t> further) {
  std::array<std::int32_t, 8> draws{};
  std::copy(further.begin(), further.end(), draws.begin() + 2);
  BlockDraws<F> scripted{frame, frame.lattice, draws.data(), &site};
  model.ElementaryUpdate(scripted);
  return int(scripted.next - draws.data());
}

// Runs P's first Start for `sweeps` sweeps through the real frame, and the
// same by hand with P's literal layout and update; the lattices, the views
// and the draw counts must be equal.
template <class P>
void ExpectTheLiteralUpdateAgrees(int sweeps) {
  using Literal = oracle::Literal<P>;
  ScriptedHost host;
  const auto simulation = AfterSweeps<P>(host, sweeps);
  ASSERT_EQ(host.sweeps, sweeps);

  using FrameType = typename ProgramSimulation<P>::FrameType;
  auto literal = std::make_unique<FrameType>();
  P::Model::WritePalette(literal->view.palette);
  oracle::LayOut(*literal, [](FrameType& f) { return Literal{}.Initial(f); });
  for (long k = 0; k < long(sweeps) * FrameType::latticeSide * FrameType::latticeSide; ++k) {
    Literal{}.Update(*literal);
  }

  EXPECT_EQ(simulation->DrawCounter(), literal->random.DrawCounter()) << P::name;
  EXPECT_TRUE(simulation->GetFrame().lattice.Codes() == literal->lattice.Codes())
      << P::name << ": lattices differ";
  constexpr int pixels = FrameType::viewSide * FrameType::cellPixels * FrameType::viewSide *
                         FrameType::cellPixels;
  EXPECT_TRUE(std::equal(literal->view.Pixels(), literal->view.Pixels() + pixels,
                         simulation->ViewPixels()))
      << P::name << ": view images differ";
}

// The same on a lattice of `side` sized at run time, from its layout: for
// the paths a sweep takes on big lattices only.
template <class P>
void ExpectTheLiteralUpdateAgreesAtSide(int side, int sweeps) {
  using Literal = oracle::Literal<P>;
  SilentHost host;
  ProgramSimulation<P, true> simulation(host, P::parameters, side);
  simulation.LayOut();
  simulation.Sweeps(sweeps);
  using FrameType = typename ProgramSimulation<P, true>::FrameType;
  auto literal = std::make_unique<FrameType>(side);
  P::Model::WritePalette(literal->view.palette);
  oracle::LayOut(*literal, [](FrameType& f) { return Literal{}.Initial(f); });
  for (long k = 0; k < long(sweeps) * side * side; ++k) Literal{}.Update(*literal);

  EXPECT_EQ(simulation.DrawCounter(), literal->random.DrawCounter()) << P::name;
  EXPECT_TRUE(simulation.GetFrame().lattice.Codes() == literal->lattice.Codes()) << P::name << ": lattices differ";
  const std::size_t pixels = std::size_t(literal->view.PixelSide()) * std::size_t(literal->view.PixelSide());
  EXPECT_TRUE(std::equal(literal->view.Pixels(), literal->view.Pixels() + pixels, simulation.ViewPixels()))
      << P::name << ": view images differ";
}

// The fraction of sites holding `code` in a simulation.
inline double Share(const Simulation& simulation, int code) {
  std::array<std::int64_t, 4> counts{};
  simulation.CountCodes(std::span(counts).first(simulation.StrategyCount()));
  const double sites = double(simulation.LatticeSide()) * simulation.LatticeSide();
  return double(counts[code]) / sites;
}

}  // namespace lattice::testing
