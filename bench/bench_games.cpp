// SPDX-License-Identifier: MIT
// The general engine's rules: the cost of one elementary update, the literal
// rule (the tests' oracle: every payoff sum and exponential afresh) against
// GameModel's tabulated update, for each rule x neighbourhood at L = 256 and
// 1024; and coordgame-a's own update at the same sides, which the rules
// without an exponential are measured against. Run: build/bench/bench_games,
// or bench/game_ratios for the table.
//
// Every iteration starts from the same snapshot (the layout after a few
// sweeps), and literal and real are bit-identical, so both process the same
// sequence of updates and decisions.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "frame/sweep.hpp"
#include "game_oracle.hpp"
#include "models/game_model.hpp"
#include "models/neighbourhoods/neighbourhoods.hpp"
#include "models/rules/best_response.hpp"
#include "models/rules/death_birth.hpp"
#include "models/rules/fermi.hpp"
#include "models/rules/glauber.hpp"
#include "models/rules/imitate_best.hpp"
#include "models/rules/improve.hpp"
#include "models/rules/logit.hpp"
#include "models/rules/voter.hpp"
#include "oracle.hpp"
#include "programs/catalog.hpp"

namespace lattice {
namespace {

using FrameType = Frame<0, 200, 1>;
constexpr int warmSweeps = 5;

void SetNsPerUpdate(benchmark::State& state, double sites) {
  state.counters["ns_per_update"] =
      benchmark::Counter(sites, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A laid-out lattice of `side` after a few sweeps of `model`, restored
// before each timed sweep.
template <class Model>
struct Snapshot {
  Snapshot(const Model& m, int side) : side(side), start(std::make_unique<FrameType>(side)),
                                       frame(std::make_unique<FrameType>(side)), model(m) {
    model.SetUpPayoffs();
    model.WritePalette(start->view.palette);
    oracle::LayOut(*start, [this](FrameType& f) { return model.InitialStrategy(f); });
    for (int sweep = 0; sweep < warmSweeps; ++sweep) Sweep(model, *start);
    start->view.BringUpToDate(start->lattice);
  }
  void Restore(benchmark::State& state) {
    state.PauseTiming();
    *frame = *start;
    state.ResumeTiming();
  }
  int side;
  std::unique_ptr<FrameType> start, frame;
  Model model;
};

// The share of sites one sweep from the snapshot changes, untimed: the
// rules differ in it by an order of magnitude, and every change costs a
// write of its keys and a cell of the picture.
template <class Model>
double ChangedShare(Snapshot<Model>& s) {
  *s.frame = *s.start;
  Sweep(s.model, *s.frame);
  long changed = 0;
  for (std::size_t k = 0; k < s.frame->lattice.Codes().size(); ++k) {
    changed += s.frame->lattice.Codes()[k] != s.start->lattice.Codes()[k];
  }
  return double(changed) / double(s.frame->lattice.Codes().size());
}

template <class Model>
void Real(benchmark::State& state, Model model) {
  Snapshot<Model> s(model, int(state.range(0)));
  state.counters["changed"] = ChangedShare(s);
  for (auto _ : state) {
    s.Restore(state);
    Sweep(s.model, *s.frame);
    s.frame->view.BringUpToDate(s.frame->lattice);
    benchmark::DoNotOptimize(s.frame->view.Pixels());
  }
  SetNsPerUpdate(state, double(s.side) * s.side);
}

template <class Model>
void Literal(benchmark::State& state, Model model, oracle::LiteralGame literal) {
  Snapshot<Model> s(model, int(state.range(0)));
  const long sites = long(s.side) * s.side;
  for (auto _ : state) {
    s.Restore(state);
    for (long k = 0; k < sites; ++k) literal.Update(*s.frame);
    benchmark::DoNotOptimize(s.frame->view.Pixels());
  }
  SetNsPerUpdate(state, double(sites));
}

template <class N>
std::vector<std::array<int, 2>> OffsetsOf() {
  std::vector<std::array<int, 2>> offsets;
  for (const Offset d : N::offsets) offsets.push_back({d.di, d.dj});
  return offsets;
}

void Register(const std::string& name, auto function) {
  benchmark::RegisterBenchmark(name.c_str(), function)->ArgName("L")->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
}

// game/RULE/NEIGHBOURHOOD/literal/L:... and .../real/L:... with the
// two-strategy test game.
template <template <class> class Rule, class N>
void RegisterRule() {
  using Model = GameModel<Rule, N, 2>;
  const GameParameters game = oracle::TestGame(2, 0.0);
  const std::string base = "game/" + std::string(Model::RuleType::name) + "/" + std::string(N::name);
  Register(base + "/real", [game](benchmark::State& state) { Real(state, Model(game)); });
  const oracle::LiteralGame literal{Model::RuleType::name, OffsetsOf<N>(), N::ordered, 2, game, false};
  Register(base + "/literal", [game, literal](benchmark::State& state) { Literal(state, Model(game), literal); });
}

template <class N>
void RegisterNeighbourhood() {
  RegisterRule<rules::Glauber, N>();
  RegisterRule<rules::Logit, N>();
  RegisterRule<rules::Fermi, N>();
  RegisterRule<rules::DeathBirth, N>();
  RegisterRule<rules::Voter, N>();
  RegisterRule<rules::ImitateBest, N>();
  RegisterRule<rules::BestResponse, N>();
  RegisterRule<rules::Improve, N>();
}

void RegisterAll() {
  RegisterNeighbourhood<neighbourhoods::VonNeumann>();
  RegisterNeighbourhood<neighbourhoods::Moore>();
  RegisterNeighbourhood<neighbourhoods::Triangular>();
  Register("coordgame-a/real", [](benchmark::State& state) {
    Real(state, programs::CoordgameA::Model(programs::CoordgameA::parameters));
  });
}

}  // namespace
}  // namespace lattice

int main(int argc, char** argv) {
  lattice::RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
